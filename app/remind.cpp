// Remind: the main window's layout, its minute tick, and the calendar and editors it opens.
#include "app/remind.h"

#include "app/bitmaps.h"
#include "app/clocktext.h"
#include "app/closewatch.h"
#include "app/desktopnotices.h"
#include "app/remindernotice.h"
#include "app/storecheck.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "dates/clock.h"
#include "dates/clockstepwatch.h"
#include "editor/eventedit.h"
#include "monthview/monthindex.h"
#include "store/eventfile.h"
#include "store/safetycopy.h"
#include "sync/syncrunner.h"
#include "widgets/enterclicks.h"
#include "widgets/xbmpixmap.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

RemindGeometry remindGeometry(int clockWidth, int exitWidth, int fontHeight)
{
    const int margin = 10;
    const int height = fontHeight + margin;
    RemindGeometry geometry;
    geometry.windowSize = QSize(clockWidth + exitWidth + 2 * margin, height);
    geometry.mainButton = QRect(0, 0, clockWidth + margin, height);
    geometry.exitButton = QRect(clockWidth + margin, 0, exitWidth + margin, height);
    return geometry;
}

int noticeMinutes(const Event &event, const QDateTime &due)
{
    return int(due.secsTo(event.dateTime()) / 60);
}

namespace {
// What dismissing a notice does beyond closing it: the dismissal is written into the event's item
// in the sync folder, for the other machines.
std::function<void()> syncDismissal(SyncRunner *sync, const Event &event, const QDateTime &due)
{
    return [runner = QPointer<SyncRunner>(sync), id = event.key(), minutes = noticeMinutes(event, due)] {
        if (runner)
            runner->dismissed(id, minutes, currentDateTime());
    };
}
} // namespace

void closeRemainingWindows()
{
    QApplication::closeAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Remind::Remind(QWidget *parent, ReminderStart start) : QWidget(parent)
{
    setWindowIcon(xbmIcon(mainWindowIconBits.data(), 50, Qt::black));
    mainButton = new QPushButton(QStringLiteral("Main"), this);
    mainButton->setObjectName(QStringLiteral("mainButton"));
    // The button shows the time; a screen reader says what pressing it does, then the time.
    mainButton->setAccessibleName(QStringLiteral("Open calendar"));
    // The window has no caption; a screen reader still names it when it is switched to.
    setAccessibleName(QStringLiteral("velmorin"));
    exitButton = new QPushButton(QStringLiteral("Exit"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));

    // Before the first tick, which looks whether the events are safe.
    storeCheck = new StoreCheck(this);
    sync = new SyncRunner(this);
    desktopNotices = new DesktopNotices(eventFilePath(), this);
    connect(desktopNotices, &DesktopNotices::openDayRequested, this, &Remind::openDayEditor);
    connect(desktopNotices, &DesktopNotices::dismissed, this,
            [this](const Event &event, const QDateTime &due) { syncDismissal(sync, event, due)(); });
    if (start == ReminderStart::AtOnce) {
        // The notices this first tick finds (those missed while the program was not running)
        // come once the window is up, so that they do not stand alone on the screen before it.
        readReminders(true);
    } else {
        remindersPending = true;
        mainButton->setText(clockText(currentDateTime()));
        mainButton->setAccessibleDescription(mainButton->text());
    }
    // A clock set forward or back (network time, the user) brings the tick back onto the minute
    // at once, not a minute later.
    auto *clockWatch = new ClockStepWatch(this);
    connect(clockWatch, &ClockStepWatch::stepped, this, &Remind::heartBeat);

    clickOnEnter(mainButton);
    clickOnEnter(exitButton);
    connect(mainButton, &QPushButton::clicked, this, &Remind::mainClicked);
    connect(exitButton, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    layoutChildren();
}

Remind::~Remind()
{
    reminders.close();
    if (monthIndex)
        monthIndex->setCalendar(nullptr);
}

bool Remind::schedule(Event *event, bool fromNow)
{
    // From now: an editor's save, which the sync folder is to have within a second.
    if (fromNow)
        sync->storeChanged();
    return reminders.schedule(event, fromNow);
}

PassDates Remind::reloadDates() const
{
    return reminders.reloadDates();
}

void Remind::removeDue(int key)
{
    sync->storeChanged();
    reminders.removeDue(key);
}

void Remind::removeDue(const Event &event)
{
    sync->storeChanged();
    reminders.removeDue(event);
}

int Remind::timerInterval() const
{
    return timer ? timer->interval() : -1;
}

void Remind::readReminders(bool hold)
{
    // Before the reminders are read, so that what other machines did (and dismissed) counts.
    sync->passNow();
    reminders.start(currentDateTime());
    holdNotices = hold;
    heartBeat();
    holdNotices = false;
    // The copy reads and writes the whole file; the window comes up without waiting for it.
    startCopyPending = true;
}

void Remind::ensureReminders()
{
    if (!remindersPending)
        return;
    remindersPending = false;
    readReminders(false);
}

void Remind::heartBeat()
{
    if (remindersPending) {
        ensureReminders(); // its first tick is this one
        return;
    }
    const QDateTime clock = currentDateTime();
    mainButton->setText(clockText(clock));
    mainButton->setAccessibleDescription(mainButton->text());

    // Re-armed from the clock at every tick, so that a tick the clock moved under comes back onto
    // the minute; and before any notice is shown, so that a presenter that waits for the user
    // does not hold up the ticks after it.
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Remind::heartBeat);
    }
    timer->start(tickInterval(clock.time()));

    showHeldNotices();
    // A pass that brings changes from the folder changes the event file, which this tick's
    // reminders then follow.
    sync->minuteTick();
    // Each entry is taken out before it is shown, so a tick nested inside notify never
    // shows it again.
    const QDateTime dayEnd = reminders.dayEnd();
    reminders.tick(clock, [this](DueEntry &entry) {
        // A notice dismissed on another machine is not shown again here.
        if (sync->acknowledged(entry.event().key(), noticeMinutes(entry.event(), entry.due()), entry.due()))
            return;
        if (holdNotices)
            heldNotices.push_back({entry.event(), entry.due()});
        else
            notify(&entry.event(), entry.due());
    });
    const bool dayChanged = reminders.dayEnd() != dayEnd;
    if (dayChanged || startCopyPending) {
        startCopyPending = false;
        keepSafetyCopy(EventClass, clock, dayChanged ? SafetyCopyMoment::DayChange : SafetyCopyMoment::Start);
    }
    // A damaged or unreadable event file, or a data folder that takes no change, is told once.
    storeCheck->check(reminders.storeScan());
    emit minuteTicked();
}

void Remind::showHeldNotices()
{
    std::vector<HeldNotice> held;
    held.swap(heldNotices);
    for (HeldNotice &notice : held)
        notify(&notice.event, notice.due);
}

void Remind::mainClicked()
{
    // The calendar's editors change the reminders, which must be read first.
    ensureReminders();
    // The disabled button keeps this from happening through the window; a direct call must
    // not open a second calendar either.
    if (calendar)
        return;
    mainButton->setEnabled(false);
    const QDate today = currentDateTime().date();
    calendar = new LumoCalendar(today.month(), today.year());
    // A user who works the main window by keyboard sees the calendar's focused day at once.
    if (window()->testAttribute(Qt::WA_KeyboardFocusChange))
        calendar->setAttribute(Qt::WA_KeyboardFocusChange);
    calendar->show();
    connect(calendar, &LumoCalendar::closeClicked, this, &Remind::calClose);
    connect(calendar, &LumoCalendar::monthChanged, this, &Remind::monthChanged);
    connect(calendar, &LumoCalendar::dayClicked, this, &Remind::dayClicked);
    // Closing the window through the window system (or at exit) counts as "Dismiss"; the
    // calendar would otherwise only hide, and the clock button would stay dead.
    const auto *watch = new CloseWatch(calendar);
    connect(watch, &CloseWatch::closeRequested, this, [this, window = calendar] {
        // A dismissed calendar lives on until its deletion; it is no longer the open one.
        if (window == calendar)
            calClose();
    });
    monthChanged();
}

void Remind::dayClicked(int cellIndex)
{
    if (!calendar || !monthIndex)
        return;
    // Only the cells that show a day can be clicked; a direct call may name any other.
    DayCell *cell = calendar->cellAt(cellIndex);
    if (!cell || cell->dayOfMonth() <= 0)
        return;
    // No parent, so a window of its own; it deletes itself when dismissed or closed, and the
    // main window keeps no pointer to it.
    auto *editor = new EventEdit(monthIndex, cell, cellIndex, this);
    editor->show();
}

void Remind::monthChanged()
{
    if (!calendar)
        return;
    // Unlinking may delete the index; it is not touched again.
    if (monthIndex)
        monthIndex->setCalendar(nullptr);
    monthIndex = MonthIndex::forCalendar(calendar);
    monthIndex->markCalendar();
}

void Remind::calClose()
{
    if (!calendar)
        return;
    monthIndex->setCalendar(nullptr);
    // A click or a paging that reaches the calendar before it is gone must find no receiver here.
    disconnect(calendar, nullptr, this, nullptr);
    calendar->hide();
    // Called from inside the calendar's own signal (or close event), which must return first.
    calendar->deleteLater();
    calendar = nullptr;
    monthIndex = nullptr;
    mainButton->setEnabled(true);
}

void Remind::notify(Event *event, const QDateTime &due)
{
    const QString text = noticeText(*event, due, currentDateTime());
    if (desktopNotices->deliver(*event, due, text))
        return;
    presentReminder(*event, text, syncDismissal(sync, *event, due));
}

void Remind::openDayEditor(const QDate &day)
{
    mainClicked();
    if (!calendar || !day.isValid())
        return;
    const int months = (day.year() - calendar->year()) * 12 + day.month() - calendar->month();
    for (int step = 0; step < qAbs(months); ++step)
        months > 0 ? calendar->rightClicked() : calendar->leftClicked();
    dayClicked(calendar->cellIndexOfDay(day.day()));
}

void Remind::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void Remind::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (remindersPending && !event->spontaneous() && windowHandle()) {
        // The reminders are read once the window is on the screen and painted; at the latest a
        // second after it was shown, for a window system that never exposes it.
        windowHandle()->installEventFilter(this);
        QTimer::singleShot(1000, this, &Remind::ensureReminders);
    }
    // Once the window system has the window: the boxes come after it.
    if (!event->spontaneous() && !heldNotices.empty())
        QTimer::singleShot(0, this, &Remind::showHeldNotices);
}

bool Remind::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // After the expose has been handled, which paints the window.
        QTimer::singleShot(0, this, &Remind::ensureReminders);
    }
    return QWidget::eventFilter(watched, event);
}

void Remind::layoutChildren()
{
    const QFontMetrics metrics = fontMetrics();
    const RemindGeometry geometry =
        remindGeometry(metrics.horizontalAdvance(QStringLiteral("Mon September 30 20000 00:00 PM")),
                       metrics.horizontalAdvance(exitButton->text()), metrics.height());
    setMinimumSize(geometry.windowSize);
    setMaximumSize(geometry.windowSize);
    mainButton->setGeometry(geometry.mainButton);
    exitButton->setGeometry(geometry.exitButton);
}
