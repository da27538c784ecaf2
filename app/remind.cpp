#include "app/remind.h"

#include "app/clocktext.h"
#include "app/closewatch.h"
#include "app/remindernotice.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "calendar/xbmpixmap.h"
#include "dates/clock.h"
#include "dates/localtimecache.h"
#include "editor/eventedit.h"
#include "monthview/monthindex.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

namespace {
// 50 x 50, 7 bytes a row, least significant bit leftmost: the program's name above a clock
// face with its twelve numerals and the hands at ten past ten. One row of the picture a line.
// clang-format off
const uchar iconBits[] = {
    0x00, 0xea, 0x22, 0x92, 0x29, 0x01, 0x00,
    0x00, 0x2a, 0x62, 0xab, 0x6a, 0x01, 0x00,
    0x00, 0x6a, 0xa2, 0xaa, 0xa9, 0x01, 0x00,
    0x00, 0x2a, 0x22, 0xaa, 0x2a, 0x01, 0x00,
    0x00, 0xe4, 0x2e, 0x92, 0x2a, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xe0, 0x3f, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x3e, 0xe0, 0x03, 0x00, 0x00,
    0x00, 0x80, 0x03, 0x00, 0x0e, 0x00, 0x00,
    0x00, 0xc0, 0x80, 0x0e, 0x18, 0x00, 0x00,
    0x00, 0x70, 0x80, 0x08, 0x70, 0x00, 0x00,
    0x00, 0x18, 0x85, 0x0e, 0xc1, 0x00, 0x00,
    0x00, 0x0c, 0x85, 0x02, 0x81, 0x01, 0x00,
    0x00, 0x06, 0x85, 0x0e, 0x01, 0x03, 0x00,
    0x00, 0x02, 0x05, 0x00, 0x01, 0x02, 0x00,
    0x00, 0x03, 0x05, 0x00, 0x01, 0x06, 0x00,
    0x80, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x00,
    0x80, 0x74, 0x00, 0x00, 0xe0, 0x08, 0x00,
    0xc0, 0x54, 0x00, 0x00, 0x80, 0x18, 0x00,
    0x40, 0x54, 0x00, 0x00, 0xe0, 0x10, 0x00,
    0x40, 0x54, 0x00, 0x00, 0x20, 0x10, 0x00,
    0x40, 0x74, 0x00, 0x00, 0xe4, 0x10, 0x00,
    0x60, 0x00, 0x00, 0x00, 0x03, 0x30, 0x00,
    0x20, 0x00, 0x18, 0xc0, 0x00, 0x20, 0x00,
    0x20, 0x0e, 0x20, 0x30, 0x80, 0x23, 0x00,
    0x20, 0x0a, 0xc0, 0x0f, 0x00, 0x22, 0x00,
    0x20, 0x0e, 0x00, 0x07, 0x00, 0x23, 0x00,
    0x20, 0x08, 0x00, 0x07, 0x00, 0x22, 0x00,
    0x20, 0x0e, 0x00, 0x00, 0x80, 0x23, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
    0x60, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00,
    0x40, 0x38, 0x00, 0x00, 0xa0, 0x10, 0x00,
    0x40, 0x28, 0x00, 0x00, 0xa0, 0x10, 0x00,
    0x40, 0x38, 0x00, 0x00, 0xe0, 0x10, 0x00,
    0xc0, 0x28, 0x00, 0x00, 0x80, 0x18, 0x00,
    0x80, 0x38, 0x00, 0x00, 0x80, 0x08, 0x00,
    0x80, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x00,
    0x00, 0x03, 0x0e, 0x00, 0x07, 0x06, 0x00,
    0x00, 0x02, 0x08, 0x00, 0x01, 0x02, 0x00,
    0x00, 0x06, 0x04, 0x07, 0x07, 0x03, 0x00,
    0x00, 0x0c, 0x04, 0x01, 0x84, 0x01, 0x00,
    0x00, 0x18, 0x04, 0x07, 0xc7, 0x00, 0x00,
    0x00, 0x70, 0x00, 0x05, 0x70, 0x00, 0x00,
    0x00, 0xc0, 0x00, 0x07, 0x18, 0x00, 0x00,
    0x00, 0x80, 0x03, 0x00, 0x0e, 0x00, 0x00,
    0x00, 0x00, 0x3e, 0xe0, 0x03, 0x00, 0x00,
    0x00, 0x00, 0xe0, 0x3f, 0x00, 0x00, 0x00
};
// clang-format on

// 23:59:00, the moment of the day at which the look-ahead window moves on.
const QTime dayMark(23, 59);

// The most days after the horizon's date that schedule() looks at.
constexpr int maxReachDays = 7;

// How many days after the horizon's date the event's notices can reach back from into the
// window: a notice of n minutes moves a reminder ceil(n / 1440) days earlier. At most a week,
// which also keeps a garbage notice from making the walk unbounded.
int reachBeyondHorizon(const QList<qint32> &notices)
{
    constexpr int maxDays = maxReachDays;
    int days = 0;
    for (const qint32 minutes : notices) {
        if (minutes >= maxDays * 1440)
            return maxDays;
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
        static const int lengths[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int length = month_ == 2 && QDate::isLeapYear(year_) ? 29 : lengths[month_];
        if (++day_ <= length)
            return;
        day_ = 1;
        if (++month_ <= 12)
            return;
        month_ = 1;
        ++year_;
        if (year_ == 0) // QDate has no year 0
            year_ = 1;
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

void closeRemainingWindows()
{
    QApplication::closeAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Remind::Remind(QWidget *parent) : QWidget(parent)
{
    setWindowIcon(QIcon(xbmPixmap(iconBits, 50, Qt::black)));
    mainButton = new QPushButton(QStringLiteral("Main"), this);
    mainButton->setObjectName(QStringLiteral("mainButton"));
    exitButton = new QPushButton(QStringLiteral("Exit"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));

    const QDateTime now = currentDateTime();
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

    heartBeat();

    connect(mainButton, &QPushButton::clicked, this, &Remind::mainClicked);
    connect(exitButton, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    layoutChildren();
}

Remind::~Remind()
{
    if (monthIndex)
        monthIndex->setCalendar(nullptr);
}

bool Remind::schedule(Event *event, bool fromNow)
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

PassDates Remind::reloadDates() const
{
    // The dates schedule(event, false) walks for an event with the longest reach.
    return {scanStart_.date(), horizon_.date().addDays(maxReachDays)};
}

void Remind::removeDue(int key)
{
    dueList_.removeEvent(key);
}

void Remind::removeDue(const Event &event)
{
    // A stored event's reminders from the reload pass are copies of another load of it, with
    // other serials: the key is what they share.
    if (event.key() != 0)
        dueList_.removeEvent(event.key());
    else
        dueList_.removeSerial(event.serial());
}

int Remind::timerInterval() const
{
    return timer ? timer->interval() : -1;
}

void Remind::heartBeat()
{
    const QDateTime clock = currentDateTime();
    mainButton->setText(clockText(clock));

    // Re-armed before any notice is shown: a timer does not fire again while its own timeout
    // is still being handled, and restarting it makes a fresh one, so the clock and further
    // notices keep coming while a notice box waits for the user.
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Remind::heartBeat);
    }
    timer->start(tickInterval(clock.time()));

    const QDateTime now = currentDateTime();
    // takeDue unlinks an entry before it is shown, so a tick nested inside notify never
    // shows it again.
    while (std::unique_ptr<DueEntry> entry = dueList_.takeDue(now))
        notify(&entry->event(), entry->due());

    // A nested tick may already have moved the window on; one day per tick either way.
    if (now >= dayEnd_) {
        dayEnd_ = dayEnd_.addDays(1);
        scanStart_ = scanStart_.addDays(1);
        horizon_ = horizon_.addDays(1);
        offerStoredEvents(*this);
    }
}

void Remind::mainClicked()
{
    // The disabled button keeps this from happening through the window; a direct call must
    // not open a second calendar either.
    if (calendar)
        return;
    mainButton->setEnabled(false);
    const QDate today = currentDateTime().date();
    calendar = new LumoCalendar(today.month(), today.year());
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
    auto *editor = new EventEdit(this, monthIndex, cell, cellIndex);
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
    presentReminder(*event, text);
}

void Remind::resizeEvent(QResizeEvent *)
{
    layoutChildren();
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
