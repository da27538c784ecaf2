// ReminderSchedule: the window's bookkeeping, the walk over the dates of a pass and the day change.
#include "events/reminderschedule.h"

#include "dates/calendarmath.h"
#include "dates/clock.h"
#include "dates/localtimecache.h"
#include "events/event.h"

namespace {

// 23:59:00, the moment of the day at which the window moves on.
const QTime dayMark(23, 59);

// The most days after the horizon's date that schedule() looks at.
constexpr int maxReachDays = 7;

// How many days after the horizon's date the event's notices can reach back from into the
// window: a notice of n minutes moves a reminder ceil(n / 1440) days earlier. At most a week,
// which also keeps a garbage notice from making the walk unbounded.
int reachBeyondHorizon(const QList<qint32> &notices)
{
    int days = 0;
    for (const qint32 minutes : notices) {
        if (minutes >= maxReachDays * 1440)
            return maxReachDays;
        if (minutes > 0)
            days = qMax(days, (minutes + 1439) / 1440);
    }
    return days;
}

// A date walked a day at a time with its parts at hand: QDate works year(), month() and
// day() out of its day number anew each time, and a reload pass asks for them on every day of
// the week ahead for every stored event.
class WalkedDate
{
public:
    explicit WalkedDate(const QDate &date) : date_(date), weekday_(date.dayOfWeek() % 7) // Qt's Sunday is 7
    {
        date.getDate(&year_, &month_, &day_);
    }

    void next()
    {
        date_ = date_.addDays(1);
        weekday_ = (weekday_ + 1) % 7;
        // QDate counts the years up to the calendar change as Gregorian too, the program's
        // calendar as Julian: there the parts come from QDate, so that both name one day.
        if (year_ <= 1752) {
            date_.getDate(&year_, &month_, &day_);
            return;
        }
        if (++day_ <= monthLengths[isLeapYear(year_) ? 1 : 0][month_])
            return;
        day_ = 1;
        if (++month_ <= 12)
            return;
        month_ = 1;
        ++year_;
    }

    const QDate &date() const { return date_; }
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int weekday() const { return weekday_; }

private:
    QDate date_;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
    int weekday_;
};

} // namespace

void ReminderSchedule::start(const QDateTime &now)
{
    horizon_ = now;
    scanStart_ = now;
    dayEnd_ = now;
    horizon_ = horizon_.addDays(7);
    horizon_.setTime(dayMark);
    // scanStart still holds now, so this first pass fills [now, horizon).
    offerStoredEvents(*this);
    scanStart_.setTime(dayMark);
    scanStart_ = scanStart_.addDays(6);
    dayEnd_.setTime(dayMark);
}

void ReminderSchedule::tick(const QDateTime &now, const std::function<void(DueEntry &)> &show)
{
    while (std::unique_ptr<DueEntry> entry = dueList_.takeDue(now))
        show(*entry);

    // A nested tick may already have moved the window on; one day per tick either way.
    if (now >= dayEnd_) {
        dayEnd_ = dayEnd_.addDays(1);
        scanStart_ = scanStart_.addDays(1);
        horizon_ = horizon_.addDays(1);
        offerStoredEvents(*this);
    }
}

bool ReminderSchedule::schedule(Event *event, bool fromNow)
{
    const QDateTime start = fromNow ? currentDateTime() : scanStart_;
    bool queued = false;
    // Besides the dates of [start, horizon), visit the days after the horizon whose
    // occurrences have notices due before it; the filter below still keeps every pass to its
    // own stretch, so successive passes never schedule a reminder twice.
    const QDate last = horizon_.date().addDays(reachBeyondHorizon(event->notifyList()));
    // Compared as moments: a local date-time would be converted anew for every notice.
    const qint64 from = epochMSecs(start);
    const qint64 until = epochMSecs(horizon_);
    for (WalkedDate date(start.date()); date.date() <= last; date.next()) {
        if (!event->occursOn(date.year(), date.month(), date.day(), date.weekday()))
            continue;
        for (const QDateTime &due : event->noticeTimes(date.date())) {
            // A stored hour of 25 and the like give no valid moment; such a notice is never due.
            const qint64 at = epochMSecs(due);
            if (due.isValid() && at >= from && at < until) {
                dueList_.add(std::make_unique<DueEntry>(due, *event));
                queued = true;
            }
        }
    }
    return queued;
}

PassDates ReminderSchedule::reloadDates() const
{
    // The dates schedule(event, false) walks for an event with the longest reach.
    return {scanStart_.date(), horizon_.date().addDays(maxReachDays)};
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
