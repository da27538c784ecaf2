// ReminderSchedule: the look-ahead window of pending reminders and the rule that fills it from events.
#pragma once

#include "events/duelist.h"
#include "events/remindeduntil.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "store/storeidentity.h"

#include <QDateTime>

#include <functional>

class Event;

// The window runs from the moment start() was called to horizon(), 23:59:00 seven days after
// dayEnd(); each day change adds one day at its end. Between start() and destruction scanStart()
// is one day before horizon() and dayEnd() seven days before it, all three at 23:59:00.
//
// Beside the event file a RemindedUntil mark says which notices have been shown: notices that
// came due while the program was not running, or while the clock jumped, are shown from it (at
// most seven days back), and no notice it covers is shown again, after a restart, a change of the
// file by another writer or of the time zone, while the program runs or while it was closed (the
// mark keeps the offset from UTC it was reached at, see followZone()). A mark more than
// AheadToleranceMinutes ahead of the clock was reached by a clock that was wrong or has been set
// back: it is set back to the clock, and the notices after it come again at their times, with a
// line on standard error. Not so a mark that a move of the time zone west put ahead, by no more
// than the move, also after a restart (see markAhead()).
class ReminderSchedule final : public Scheduler
{
public:
    // How far back missed notices are still shown, snoozed ones too (SnoozeFile); older ones are
    // counted on standard error.
    static constexpr int CatchUpDays = 7;
    // How far the mark may lie ahead of the clock, as a small correction of the clock leaves it,
    // before the notices it covers count as shown by a wrong clock.
    static constexpr int AheadToleranceMinutes = 5;

    // Reads the mark beside the event file, moves it for a change of the time zone made while
    // the program was closed as tick() does, then opens the window at now and fills it from the
    // store by a reload pass: [now, horizon()), and before that the notices missed since the
    // mark, at most CatchUpDays back, which the first tick shows. Without a sound mark (the
    // first start, a damaged file) nothing is caught up and the mark is written as now.
    // Called once, before anything else.
    void start(const QDateTime &now);
    // One minute tick at now. First, when the event file has changed since the last pass (another
    // writer), now lies more than a day past dayEnd() (the clock jumped forward, the machine
    // slept) or before the day that ends at dayEnd() (the clock was set back), the mark lies
    // ahead of now (the clock was set back past shown notices) or the time zone has changed, the
    // window is rebuilt from now as start() builds it, catching up from the mark. A new zone
    // first moves the mark to its local time in the old zone, so that the notices shown stay
    // shown and none is skipped.
    // Then it hands every reminder due strictly before now to show, in due order, each taken out
    // of the due list and written down in the mark before show sees it (so that neither a tick
    // nested inside show nor a later run hands it out again); one the mark covers already is
    // dropped. Then, when now has reached dayEnd(), it moves the window on by one day, fills
    // that day by a reload pass and saves the mark. One day per tick at most.
    void tick(const QDateTime &now, const std::function<void(DueEntry &)> &show);
    // For a clean exit: saves the mark as the ticks have reached it.
    void close();

    // Puts every reminder of event that is due in [start, horizon()) into the due list, start
    // being currentDateTime() when fromNow, else scanStart(); true when it put in at least one.
    // The event stays the caller's; the due list holds copies with the occurrence date recorded.
    bool schedule(Event *event, bool fromNow) override;
    // Destroys every pending reminder of the stored event key.
    void removeDue(int key) override;
    // Destroys every pending reminder of event: those of its key when it is stored, else those
    // of its copies, so that withdrawing one unstored event leaves the others' reminders.
    void removeDue(const Event &event) override;
    // scanStart()'s date to a week after horizon()'s: the occurrences whose notices a reload
    // pass can put into the window.
    PassDates reloadDates() const override;

    // The pending reminders, for inspection.
    const DueList &dueList() const { return dueList_; }
    // 23:59:00 of today: the first tick at or after it moves the window a day on.
    QDateTime dayEnd() const { return dayEnd_; }
    // Where the daily reload pass starts: horizon() minus one day once start() is over.
    QDateTime scanStart() const { return scanStart_; }
    // The exclusive end of the window, 23:59:00 seven days after dayEnd().
    QDateTime horizon() const { return horizon_; }

    // The mark of the notices shown, for inspection.
    const RemindedUntil &mark() const { return mark_; }
    // How the scan of the last reload pass over the event file ended: the window holds only part
    // of the reminders unless it read the file whole.
    ScanEnd storeScan() const { return storeScan_; }

private:
    // Drops the stored events' reminders and builds the window from now: the notices from the
    // mark (at most CatchUpDays back, older ones counted on standard error) to horizon(). A mark
    // ahead of now (markAhead()) is set back to now, with a line on standard error.
    void rebuild(const QDateTime &now);
    // True when the mark lies more than AheadToleranceMinutes after now, unless the mark's
    // zoneMove() put it there: it lies ahead by no more than the move (plus the tolerance). Asked
    // only after followZone() has moved the mark for the zone of now.
    bool markAhead(const QDateTime &now) const;
    // Moves the mark for a change of the time zone, seen at a tick or at the start, and saves
    // it: when the zone of now gives the mark's moment another offset than the mark's own, to
    // the same local time (see tick()).
    void followZone();

    RemindedUntil mark_{QByteArray()};
    // The event file's path and its identity at the last rebuild.
    QByteArray storePath_;
    StoreIdentity storeSeen_;
    ScanEnd storeScan_ = ScanEnd::Whole;
    // The time zone the window was worked out in.
    QByteArray zoneSeen_;
    // The keys of the stored reminders taken so far that are due at metMoment_, once for each
    // reminder: what RemindedUntil::covers() asks as alike.
    qint64 metMoment_ = 0;
    QList<int> metKeys_;
    QDateTime dayEnd_;
    QDateTime scanStart_;
    QDateTime horizon_;
    DueList dueList_;
};
