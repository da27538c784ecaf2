// ReminderSchedule: the look-ahead window of pending reminders and the rule that fills it from events.
#pragma once

#include "events/duelist.h"
#include "events/scheduler.h"

#include <QDateTime>

#include <functional>

class Event;

// The window runs from the moment start() was called to horizon(), 23:59:00 seven days after
// dayEnd(); each day change adds one day at its end. Between start() and destruction scanStart()
// is one day before horizon() and dayEnd() seven days before it, all three at 23:59:00.
class ReminderSchedule final : public Scheduler
{
public:
    // Opens the window at now and fills [now, horizon()) from the store by a reload pass.
    // Called once, before anything else.
    void start(const QDateTime &now);
    // One minute tick at now: hands every reminder due strictly before now to show, in due
    // order, each taken out of the due list before show sees it (so that a tick nested inside
    // show never hands it out again), and then, when now has reached dayEnd(), moves the
    // window on by one day and fills that day by a reload pass. One day per tick at most.
    void tick(const QDateTime &now, const std::function<void(DueEntry &)> &show);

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

private:
    QDateTime dayEnd_;
    QDateTime scanStart_;
    QDateTime horizon_;
    DueList dueList_;
};
