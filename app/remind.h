// Remind: the main window with its clock button and minute tick, which shows the reminders
// as they come due, and the month calendar it opens.
#pragma once

#include "events/event.h"
#include "events/reminderschedule.h"

#include <QDateTime>
#include <QRect>
#include <QWidget>

#include <vector>

class DesktopNotices;
class LumoCalendar;
class MonthIndex;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTimer;
class StoreCheck;
class SyncRunner;

// Where the window's children go, from the width of the widest clock text, the width of the
// "Exit" label and the font height: both buttons H + 10 high, side by side.
struct RemindGeometry
{
    QSize windowSize;
    QRect mainButton;
    QRect exitButton;
};
RemindGeometry remindGeometry(int clockWidth, int exitWidth, int fontHeight);

// The notice's advance in minutes: from due to the occurrence that event (a due list's copy,
// with the occurrence's date recorded) stands for.
int noticeMinutes(const Event &event, const QDateTime &due);

// For the end of main(), after the event loop: closes every window still open the way the
// user would close it (the calendar is dismissed, editors delete themselves) and carries out
// the deletions that closing leaves pending, so that no window outlives the main window.
void closeRemainingWindows();

// When a main window first reads its reminders from the store.
enum class ReminderStart {
    // In the constructor, before the window is shown.
    AtOnce,
    // Once the shown window has been exposed (within a second of its showing at the latest), so
    // that a large store does not hold the window back from the screen: the week's reminders of
    // 100,000 events take some 50 ms to read. Anything that needs them earlier reads them first.
    AfterExposure,
};

class Remind : public QWidget, public Scheduler
{
    Q_OBJECT
public:
    // A top-level window of fixed size. Fills the due list with the reminders of
    // [now, 23:59 seven days on) from the store and runs the first tick, which may perform a day
    // change; the notices it finds are shown once the window is shown (or at the next tick, if
    // that comes first). The next tick makes the store's safety copy when the newest is more than
    // a day old. The clock button opens the month calendar. A setting of the wall clock runs a
    // tick at once. With ReminderStart::AfterExposure the window shows the clock at once and
    // does all of that once it has been exposed.
    explicit Remind(QWidget *parent = nullptr, ReminderStart start = ReminderStart::AtOnce);
    // Saves how far the reminders have been shown, and unlinks the open calendar's month index
    // (which goes unless an editor holds it); the calendar window itself stays open.
    ~Remind() override;

    // Puts every reminder of event that is due in [start, horizon()) into the due list, start
    // being now when fromNow, else scanStart(); true when it put in at least one. The event
    // stays the caller's; the due list holds copies with the occurrence date recorded.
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
    const DueList &dueList() const { return reminders.dueList(); }
    // 23:59:00 of today: the first tick at or after it moves the look-ahead window a day on.
    QDateTime dayEnd() const { return reminders.dayEnd(); }
    // Where the daily reload pass starts: horizon() minus one day once construction is over.
    QDateTime scanStart() const { return reminders.scanStart(); }
    // The exclusive end of the look-ahead window, 23:59:00 seven days after dayEnd().
    QDateTime horizon() const { return reminders.horizon(); }
    // The minute tick's current interval in milliseconds; -1 before the first tick.
    int timerInterval() const;
    // How the last reload pass's scan of the event file ended.
    ScanEnd storeScan() const { return reminders.storeScan(); }

public slots:
    // Opens the month calendar on the current month as a window of its own, with the events of
    // each day in its cells, and disables the clock button until the calendar is closed.
    // Does nothing while a calendar is open.
    void mainClicked();
    // The minute tick: reads the clock once, refreshes the clock text, re-arms the timer for the
    // next minute, shows every reminder due before now in due order, all of them at this tick,
    // and moves the window on one day at a day change, which also makes the store's daily
    // safety copy when one is due (the first tick after the constructor looks by the rule of a
    // start).
    void heartBeat();
    // Opens a new event editor, a window of its own, for the day of the open calendar's cell at
    // cellIndex (0 to 41) on the shown month's index. Nothing without an open calendar or for a
    // cell that shows no day. Any number of editors may be open.
    void dayClicked(int cellIndex);
    // Links the open calendar to the month index of the month it now shows, built from the
    // store unless an editor still holds it, and writes the events into the cells. The index of
    // the month shown before goes unless an editor holds it. Nothing without an open calendar.
    void monthChanged();
    // Closes the open calendar: unlinks its month index, hides the window and deletes it once
    // the signal being delivered has returned, and enables the clock button again. Nothing
    // without an open calendar.
    void calClose();
    // The one place where a notice that is due is shown: hands the "Reminder" notice for event
    // (the caller's, not changed) that came due at due to presentReminder(), which beeps and
    // opens its box, and returns at once. With desktop notifications on, the notice goes to the
    // notification server instead, and to the box only when the server cannot take it.
    void notify(Event *event, const QDateTime &due);
    // Opens the calendar on the month of day, unless one is open, pages it there and opens the
    // editor of day, as a click on its cell does.
    void openDayEditor(const QDate &day);

signals:
    // At the end of every minute tick. What else the program does once a minute rides on it, so
    // that an idle program wakes once a minute and no more.
    void minuteTicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutChildren();
    // Reads the reminders from the store and runs the first tick, whose notices are held back
    // for the window when hold is set.
    void readReminders(bool hold);
    // Reads the reminders now if the window has not yet done so.
    void ensureReminders();
    // Shows the notices the constructor's tick held back, in due order.
    void showHeldNotices();

    struct HeldNotice
    {
        Event event;
        QDateTime due;
    };

    QPushButton *exitButton;
    QPushButton *mainButton;
    // The open calendar, a window without parent, deleted by calClose(); and its month's index,
    // which owns itself. Both null or both set; mainButton is disabled exactly while set.
    LumoCalendar *calendar = nullptr;
    QTimer *timer = nullptr;
    // Set while the reminders wait for the window's exposure.
    bool remindersPending = false;
    // Set once the constructor is done: the next tick looks whether the start's copy is due.
    bool startCopyPending = false;
    // While set (the constructor's tick), notices are held back in heldNotices.
    bool holdNotices = false;
    std::vector<HeldNotice> heldNotices;
    MonthIndex *monthIndex = nullptr;
    // Where a due notice goes when desktop notifications are on; a child of the window.
    DesktopNotices *desktopNotices = nullptr;
    // The look-ahead window; the Scheduler calls of the editor and the store pass go to it.
    ReminderSchedule reminders;
    // The passes between the event file and the sync folder; a child of the window.
    SyncRunner *sync = nullptr;
    // The one warning of a run about the event file or its folder; a child of the window.
    StoreCheck *storeCheck = nullptr;
};
