// ReminderSchedule: the window's bookkeeping, the walk over the dates of a pass and the day change.
#include "events/reminderschedule.h"

#include "dates/calendarmath.h"
#include "dates/clock.h"
#include "dates/localtimecache.h"
#include "dates/localzone.h"
#include "dates/walkeddate.h"
#include "events/counted.h"
#include "events/event.h"
#include "events/storedevents.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"

namespace {

// 23:59:00, the moment of the day at which the window moves on.
const QTime DayMark(23, 59);

// The most days after the horizon's date that schedule() looks at.
constexpr int MaxReachDays = 7;

// How many days after the horizon's date the event's notices can reach back from into the
// window: a notice of n minutes moves a reminder ceil(n / 1440) days earlier. At most a week,
// which also keeps a garbage notice from making the walk unbounded.
int reachBeyondHorizon(const QList<qint32> &notices)
{
    int days = 0;
    for (const qint32 minutes : notices) {
        if (minutes >= MaxReachDays * 1440)
            return MaxReachDays;
        if (minutes > 0)
            days = qMax(days, (minutes + 1439) / 1440);
    }
    return days;
}

// Calls found(due) for every notice of event due in [from, until), in the order of the dates and
// of the event's list.
template <typename Found> void forEachNotice(Event &event, const QDateTime &from, const QDateTime &until, Found found)
{
    // Besides the dates of [from, until), visit the days after until whose occurrences have
    // notices due before it; the filter below still keeps every pass to its own stretch, so
    // successive passes never schedule a reminder twice.
    const QDate last = until.date().addDays(reachBeyondHorizon(event.notifyList()));
    // Compared as moments: a local date-time would be converted anew for every notice.
    const qint64 fromMSecs = epochMSecs(from);
    const qint64 untilMSecs = epochMSecs(until);
    for (WalkedDate date(from.date()); date.date() <= last; date.next()) {
        if (!event.occursOn(date.year(), date.month(), date.day(), date.weekday()))
            continue;
        for (const QDateTime &due : event.noticeTimes(date.date())) {
            // A stored hour of 25 and the like give no valid moment; such a notice is never due.
            const qint64 at = epochMSecs(due);
            if (due.isValid() && at >= fromMSecs && at < untilMSecs)
                found(due);
        }
    }
}

// A reload pass that counts the notices of [from, until) instead of scheduling them.
class NoticeCount final : public Scheduler
{
public:
    NoticeCount(const QDateTime &from, const QDateTime &until) : from_(from), until_(until) {}

    bool schedule(Event *event, bool) override
    {
        forEachNotice(*event, from_, until_, [this](const QDateTime &) { ++count_; });
        return false;
    }
    void removeDue(int) override {}
    void removeDue(const Event &) override {}
    PassDates reloadDates() const override { return {from_.date(), until_.date().addDays(MaxReachDays)}; }

    qint64 count() const { return count_; }

private:
    QDateTime from_;
    QDateTime until_;
    qint64 count_ = 0;
};

// The most days before the catch-up bound that are walked to count the notices not shown: a
// program left closed for years would otherwise walk every day of them at start.
constexpr int CountedDays = 366;

struct Skipped
{
    qint64 count;
    QDateTime from; // where the count starts
};

// The notices of the stored events due in [from, until), from at most CountedDays before until.
Skipped countNotices(const QDateTime &from, const QDateTime &until)
{
    const QDateTime counted = qMax(from, until.addDays(-CountedDays));
    NoticeCount count(counted, until);
    offerStoredEvents(count);
    return {count.count(), counted};
}

void reportSkipped(const Skipped &skipped, const QDateTime &until)
{
    if (skipped.count == 0)
        return;
    const auto format = [](const QDateTime &moment) { return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm")); };
    writeDiagnosticLine(QStringLiteral("%1 due from %2 to %3 %4 not shown: they are more than %5 days old")
                            .arg(counted(skipped.count, "notice"), format(skipped.from), format(until),
                                 skipped.count == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                            .arg(ReminderSchedule::CatchUpDays));
}

void reportAhead(const QDateTime &mark, const QDateTime &now)
{
    const auto format = [](const QDateTime &moment) { return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm")); };
    writeDiagnosticLine(QStringLiteral("notices were marked as shown up to %1, after the clock's %2: the clock "
                                       "was wrong or has been set back; taking it as right, those notices are shown "
                                       "again at their times")
                            .arg(format(mark), format(now)));
}

} // namespace

void ReminderSchedule::start(const QDateTime &now)
{
    storePath_ = eventFilePath();
    zoneSeen_ = localZoneIdentity();
    forgetLocalDays(); // learnt, perhaps, in a zone of a moment ago
    mark_ = RemindedUntil(remindedUntilPath(storePath_));
    if (mark_.load()) {
        followZone(); // changed while the program was closed
    } else {
        mark_.reach(epochMSecs(now));
        mark_.save();
    }
    rebuild(now);
}

void ReminderSchedule::rebuild(const QDateTime &now)
{
    // Taken before the pass: a write by another writer during the pass shows at the next tick.
    storeSeen_ = storeIdentity(storePath_);
    const QDateTime bound = now.addDays(-CatchUpDays);
    // A mark ahead of the clock was left by a clock that was wrong into the future, or that has
    // been set back. Trusting it would keep every notice up to it from coming; what was shown
    // before, was shown at wrong times.
    if (markAhead(now)) {
        reportAhead(QDateTime::fromMSecsSinceEpoch(mark_.moment()), now);
        mark_.setBack(epochMSecs(now));
        mark_.save();
    }
    if (mark_.moment() < epochMSecs(bound)) {
        reportSkipped(countNotices(QDateTime::fromMSecsSinceEpoch(mark_.moment()), bound), bound);
        mark_.reach(epochMSecs(bound));
    }
    // An event the store could not take reminds all the same; the pass brings back every other.
    dueList_.removeStored();
    // The pass brings back the entries due at the mark's moment that were met already.
    metKeys_.clear();
    horizon_ = QDateTime(now.date().addDays(7), DayMark);
    dayEnd_ = QDateTime(now.date(), DayMark);
    // This pass fills [mark, horizon): the missed notices and the window.
    scanStart_ = qMax(QDateTime::fromMSecsSinceEpoch(mark_.moment()), bound);
    storeScan_ = offerStoredEvents(*this);
    scanStart_ = horizon_.addDays(-1);
}

bool ReminderSchedule::markAhead(const QDateTime &now) const
{
    const qint64 tolerance = AheadToleranceMinutes * 60 * 1000;
    const qint64 ahead = mark_.moment() - epochMSecs(now);
    if (ahead <= tolerance)
        return false;
    // A move of the time zone west left the mark ahead of the clock by the difference of the
    // offsets, and covers just what was shown. Further ahead, the clock has been set back since.
    // (In a zone of another offset again, followZone() has moved the mark back already.)
    const std::optional<RemindedUntil::ZoneMove> &move = mark_.zoneMove();
    return !move || ahead > qint64(move->fromOffsetSecs - move->toOffsetSecs) * 1000 + tolerance;
}

void ReminderSchedule::followZone()
{
    // The mark's offset is the one of the zone that reached it; the zone of now gives the same
    // moment another offset only when the zone has changed since, while the program ran or while
    // it was closed. Summer time is no change: the offset at the mark's moment stays. A new zone
    // file with the same offset here moves nothing, and excuses no mark ahead that was not
    // excused before.
    const int reachedIn = mark_.offsetSecs();
    if (QDateTime::fromMSecsSinceEpoch(mark_.moment()).offsetFromUtc() == reachedIn)
        return;
    // Event times are local clock times, and the mark was reached by the old zone's clock. The
    // mark's local time in the old zone, taken in the new one, keeps every notice that was shown
    // covered and leaves every other one to come: a move east brings what the new clock has
    // passed at once, a move west holds back what was shown already.
    const QDateTime oldLocal = QDateTime::fromMSecsSinceEpoch(mark_.moment(), Qt::OffsetFromUTC, reachedIn);
    const qint64 moved = epochMSecs(QDateTime(oldLocal.date(), oldLocal.time()));
    mark_.moveTo(moved, reachedIn, QDateTime::fromMSecsSinceEpoch(moved).offsetFromUtc());
    mark_.save();
}

void ReminderSchedule::tick(const QDateTime &now, const std::function<void(DueEntry &)> &show)
{
    // Before the comparisons below: the window's moments are local clock times.
    const QByteArray zone = localZoneIdentity();
    const bool zoneChanged = zone != zoneSeen_;
    if (zoneChanged) {
        zoneSeen_ = zone;
        // Every moment of this tick in the new zone: days learnt in the old one within the last
        // second would set a local clock time an hour or more off (a mark pushed ahead of the
        // clock loses the notices up to it).
        forgetLocalDays();
        followZone();
    }
    // A clock set back out of today's stretch rebuilds too, else the window would wait ahead of it.
    const bool jumped = now > dayEnd_.addDays(1) || now < dayEnd_.addDays(-1);
    if (zoneChanged || jumped || markAhead(now) || storeIdentity(storePath_) != storeSeen_)
        rebuild(now);

    while (std::unique_ptr<DueEntry> entry = dueList_.takeDue(now)) {
        // An event the store could not take lives in this run's due list alone, from which each
        // entry is taken once; a stored one is written down before it is shown (see RemindedUntil).
        const int key = entry->event().key();
        if (key != 0) {
            const qint64 due = entry->dueMSecs();
            if (due != metMoment_) {
                metMoment_ = due;
                metKeys_.clear();
            }
            const int alike = static_cast<int>(metKeys_.count(key));
            metKeys_.append(key);
            if (mark_.covers(due, key, alike))
                continue;
            mark_.markShown(due, key, alike);
        }
        show(*entry);
    }
    // Everything due before now has been taken, by this tick or a nested one.
    mark_.reach(epochMSecs(now));

    // A nested tick may already have moved the window on; one day per tick either way.
    if (now >= dayEnd_) {
        dayEnd_ = dayEnd_.addDays(1);
        scanStart_ = scanStart_.addDays(1);
        horizon_ = horizon_.addDays(1);
        storeScan_ = offerStoredEvents(*this);
        mark_.save();
    }
}

void ReminderSchedule::close()
{
    mark_.save();
}

bool ReminderSchedule::schedule(Event *event, bool fromNow)
{
    const QDateTime start = fromNow ? currentDateTime() : scanStart_;
    bool queued = false;
    forEachNotice(*event, start, horizon_, [&](const QDateTime &due) {
        dueList_.add(std::make_unique<DueEntry>(due, *event));
        queued = true;
    });
    return queued;
}

PassDates ReminderSchedule::reloadDates() const
{
    // The dates schedule(event, false) walks for an event with the longest reach.
    return {scanStart_.date(), horizon_.date().addDays(MaxReachDays)};
}

void ReminderSchedule::removeDue(int key)
{
    dueList_.removeEvent(key);
}

void ReminderSchedule::removeDue(const Event &event)
{
    // A stored event's reminders from the reload pass are copies of another load of it, with
    // other serials: the key is what they share.
    if (event.key() != 0)
        dueList_.removeEvent(event.key());
    else
        dueList_.removeSerial(event.serial());
}
