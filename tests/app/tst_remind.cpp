// The main window: its clock button, its minute tick and the reminders it shows.
#include "app/clocktext.h"
#include "app/remind.h"
#include "app/remindernotice.h"
#include "dates/clock.h"
#include "dates/clockstepwatch.h"
#include "events/event.h"
#include "store/safetycopy.h"
#include "store/store.h"
#include "support/dayd.h"
#include "support/freshstore.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

namespace {
// One notice as the presenter saw it.
struct Shown
{
    int key;
    QString comment;
    QDateTime occurrence; // the date the scheduling recorded, at the event's time
    QDateTime shownAt;
    QString text;
};

} // namespace

class TestRemind : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowShowsClockFromTheStart();
    void tickRearmsTimer_data();
    void tickRearmsTimer();
    void exitEndsTheEventLoop();

    void startBetween2359AndMidnight();
    void takesOnlyEntriesBeforeNow_data();
    void takesOnlyEntriesBeforeNow();
    void nestedTickShowsEachEntryOnce();
    void nestedTickChangesTheDayOnce();
    void safetyCopyAtStartAndAtADayChange();
    void everyNoticeOfATickComesAtOnce();
    void clockStepBringsTheTickBack_data();
    void clockStepBringsTheTickBack();
    void missedNoticesWaitForTheWindow_data();
    void missedNoticesWaitForTheWindow();
    void remindersReadOnceTheWindowIsExposed();

private:
    int store(Event &event);
    void tickAt(Remind &remind, const QDateTime &moment);

    QDateTime now_;
    QList<Shown> shown_;
    std::function<void(const Shown &)> onNotice_;
    std::unique_ptr<FreshStore> store_;
};

void TestRemind::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestRemind::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    shown_.clear();
    onNotice_ = nullptr;
    now_ = at(0, 10, 0);
    setClockSource([this] { return now_; });
    setReminderPresenter([this](const Event &event, const QString &text) {
        shown_.append({event.key(), event.comment(), event.dateTime(), now_, text});
        if (onNotice_)
            onNotice_(shown_.constLast());
    });
}

void TestRemind::cleanup()
{
    setReminderPresenter({});
    setClockSource({});
    dbResetForTests();
    store_.reset();
}

int TestRemind::store(Event &event)
{
    if (event.save() != 0)
        return 0;
    return event.key();
}

void TestRemind::tickAt(Remind &remind, const QDateTime &moment)
{
    now_ = moment;
    remind.heartBeat();
}

void TestRemind::windowShowsClockFromTheStart()
{
    now_ = QDateTime(QDate(1998, 3, 5), QTime(14, 7));
    Remind remind;
    auto *mainButton = remind.findChild<QPushButton *>(QStringLiteral("mainButton"));
    auto *exitButton = remind.findChild<QPushButton *>(QStringLiteral("exitButton"));
    QVERIFY(mainButton && exitButton);
    QCOMPARE(mainButton->text(), QStringLiteral("Thu Mar 05 1998 02:07 PM"));
    QCOMPARE(exitButton->text(), QStringLiteral("Exit"));
    QVERIFY(remind.isWindow());
    QVERIFY(remind.windowIcon().availableSizes().contains(QSize(50, 50)));
    QVERIFY(remind.windowTitle().isEmpty() || remind.windowTitle() == QCoreApplication::applicationName());

    const QFontMetrics metrics = remind.fontMetrics();
    const RemindGeometry geometry =
        remindGeometry(metrics.horizontalAdvance(QStringLiteral("Mon September 30 20000 00:00 PM")),
                       metrics.horizontalAdvance(QStringLiteral("Exit")), metrics.height());
    QCOMPARE(remind.minimumSize(), remind.maximumSize());
    QCOMPARE(remind.minimumSize(), geometry.windowSize);
    QCOMPARE(mainButton->geometry(), geometry.mainButton);
    QCOMPARE(exitButton->geometry(), geometry.exitButton);
    remind.show();
    remind.resize(geometry.windowSize + QSize(100, 100));
    QCOMPARE(remind.size(), geometry.windowSize);

    // The layout formula itself: W1 + M wide clock button, then W2 + M for "Exit", H + M high.
    const RemindGeometry sample = remindGeometry(300, 40, 20);
    QCOMPARE(sample.windowSize, QSize(360, 30));
    QCOMPARE(sample.mainButton, QRect(0, 0, 310, 30));
    QCOMPARE(sample.exitButton, QRect(310, 0, 50, 30));

    tickAt(remind, QDateTime(QDate(1998, 3, 5), QTime(14, 8, 0, 4)));
    QCOMPARE(mainButton->text(), QStringLiteral("Thu Mar 05 1998 02:08 PM"));
}

void TestRemind::tickRearmsTimer_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("interval");
    QTest::newRow("10:15:42") << QTime(10, 15, 42) << 18000;
    QTest::newRow("10:16:00") << QTime(10, 16, 0) << 60000;
    QTest::newRow("10:16:59.9") << QTime(10, 16, 59, 900) << 1000;
}

void TestRemind::tickRearmsTimer()
{
    QFETCH(QTime, time);
    QFETCH(int, interval);
    now_ = at(0, 10, 0, 30);
    Remind remind;
    QCOMPARE(remind.timerInterval(), 30000);
    // What else runs once a minute follows each tick, and no other wake-up.
    const QSignalSpy ticked(&remind, &Remind::minuteTicked);
    tickAt(remind, QDateTime(DayD, time));
    QCOMPARE(remind.timerInterval(), interval);
    QCOMPARE(ticked.count(), 1);
}

void TestRemind::exitEndsTheEventLoop()
{
    Remind remind;
    remind.show();
    auto *exitButton = remind.findChild<QPushButton *>(QStringLiteral("exitButton"));
    QVERIFY(exitButton);
    QTimer::singleShot(0, exitButton, [exitButton] { QTest::mouseClick(exitButton, Qt::LeftButton); });
    QTimer::singleShot(10000, &remind, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
}

void TestRemind::startBetween2359AndMidnight()
{
    for (const int days : {7, 8}) {
        Event event = onceAt(days, QStringLiteral("day %1").arg(days), 12, 0);
        QVERIFY(store(event));
    }
    now_ = at(0, 23, 59, 30);
    Remind remind;
    // The constructor's own tick has already moved the window on.
    QCOMPARE(remind.dayEnd(), at(1, 23, 59));
    QCOMPARE(remind.scanStart(), at(7, 23, 59));
    QCOMPARE(remind.horizon(), at(8, 23, 59));
    QCOMPARE(remind.dueList().size(), 2);
}

void TestRemind::takesOnlyEntriesBeforeNow_data()
{
    QTest::addColumn<QDateTime>("tick");
    QTest::addColumn<bool>("shown");
    QTest::newRow("tick just before 14:30") << at(0, 14, 29, 59, 990) << false;
    QTest::newRow("tick at 14:30:00.000 exactly") << at(0, 14, 30) << false;
    QTest::newRow("tick a few ms after 14:30") << at(0, 14, 30, 0, 4) << true;
    QTest::newRow("the 14:31 tick") << at(0, 14, 31, 0, 3) << true;
}

void TestRemind::takesOnlyEntriesBeforeNow()
{
    QFETCH(QDateTime, tick);
    QFETCH(bool, shown);
    Event event = onceAt(0, QStringLiteral("tea"), 14, 30);
    QVERIFY(store(event));
    Remind remind;
    tickAt(remind, tick);
    QCOMPARE(shown_.size(), shown ? 1 : 0);
    QCOMPARE(remind.dueList().size(), shown ? 0 : 1);
    if (shown)
        QCOMPARE(shown_.constFirst().text, QStringLiteral("May, 15th 02:30 PM - tea"));
}

void TestRemind::nestedTickShowsEachEntryOnce()
{
    for (const int minute : {0, 5}) {
        Event event = onceAt(0, QStringLiteral("at 12:%1").arg(minute), 12, minute);
        QVERIFY(store(event));
    }
    Remind remind;
    QCOMPARE(remind.timerInterval(), 60000);
    int intervalWhileOpen = -1;
    onNotice_ = [&](const Shown &shown) {
        if (shown.comment != QLatin1String("at 12:0"))
            return;
        // The tick re-arms before it shows anything, so the timer runs on while the box is open...
        intervalWhileOpen = remind.timerInterval();
        // ...and its next tick, inside the box, shows the next reminder in a box of its own.
        tickAt(remind, at(0, 12, 6, 0, 5));
    };
    tickAt(remind, at(0, 12, 0, 30));
    QCOMPARE(intervalWhileOpen, 30000);
    QCOMPARE(shown_.size(), 2);
    QCOMPARE(shown_.at(0).comment, QStringLiteral("at 12:0"));
    QCOMPARE(shown_.at(1).comment, QStringLiteral("at 12:5"));
    tickAt(remind, at(0, 12, 7, 0, 5));
    QCOMPARE(shown_.size(), 2);
    QCOMPARE(remind.dueList().size(), 0);
}

void TestRemind::nestedTickChangesTheDayOnce()
{
    Event late = onceAt(0, QStringLiteral("late"), 23, 58);
    QVERIFY(store(late));
    Event gained = onceAt(8, QStringLiteral("gained"), 12, 0);
    QVERIFY(store(gained));

    Remind remind;
    onNotice_ = [&](const Shown &) { tickAt(remind, at(1, 0, 0, 0, 5)); };
    tickAt(remind, at(0, 23, 59, 0, 5));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(remind.dayEnd(), at(1, 23, 59));
    QCOMPARE(remind.horizon(), at(8, 23, 59));
    QCOMPARE(remind.dueList().size(), 1);
}

void TestRemind::safetyCopyAtStartAndAtADayChange()
{
    QStringList copies;
    for (const QByteArray &path : dbSafetyCopyPaths(QStringLiteral("Event")))
        copies << QFile::decodeName(path);
    // The copies are dated by the file system; the test's clock runs on from that date.
    const auto dateNewestCopy = [&](const QDateTime &made) {
        QFile newest(copies.constFirst());
        QVERIFY(newest.open(QIODevice::ReadWrite));
        QVERIFY(newest.setFileTime(made, QFileDevice::FileModificationTime));
    };
    now_ = at(0, 10, 0);
    Remind remind;
    // The window comes up first; the next tick makes the copy of the start.
    QVERIFY(!QFileInfo::exists(copies.at(0)));
    tickAt(remind, at(0, 10, 1, 0, 5));
    QVERIFY(QFileInfo::exists(copies.at(0)));
    dateNewestCopy(now_);

    tickAt(remind, at(0, 23, 58, 0, 5));
    QVERIFY(!QFileInfo::exists(copies.at(1)));
    // The day change, 14 hours after the copy at start.
    tickAt(remind, at(0, 23, 59, 0, 5));
    QVERIFY(QFileInfo::exists(copies.at(1)));
    dateNewestCopy(now_);
    // After a suspend the first tick changes the day and makes a copy; the day changes that
    // the next ticks catch up on find it fresh.
    tickAt(remind, at(3, 9, 0, 0, 5));
    QVERIFY(QFileInfo::exists(copies.at(2)));
    dateNewestCopy(at(3, 9, 0));
    tickAt(remind, at(3, 9, 1, 0, 5));
    tickAt(remind, at(3, 9, 2, 0, 5));
    QCOMPARE(dbNewestSafetyCopy(QStringLiteral("Event")), at(3, 9, 0));
}

void TestRemind::everyNoticeOfATickComesAtOnce()
{
    // 25 notices due at 10:00, shown by real boxes that wait for the user: all at the one tick.
    const int notices = 25;
    for (int n = 0; n < notices; ++n) {
        Event event = onceAt(0, QStringLiteral("meeting %1").arg(n), 10, 0);
        QVERIFY(store(event));
    }
    now_ = at(0, 9, 59, 30);
    Remind remind;
    setReminderPresenter({});
    tickAt(remind, at(0, 10, 0, 0, 5));
    QCoreApplication::processEvents();
    const QList<QWidget *> boxes = waitingReminderBoxes();
    QCOMPARE(boxes.size(), MaxWaitingBoxes);
    QVERIFY(static_cast<QMessageBox *>(boxes.constLast())
                ->text()
                .endsWith(QStringLiteral("and %1 more reminders:").arg(notices - MaxWaitingBoxes)));
    QCOMPARE(remind.dueList().size(), 0);
    for (QWidget *box : boxes)
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestRemind::clockStepBringsTheTickBack_data()
{
    QTest::addColumn<QDateTime>("steppedTo");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QStringList>("shown");
    // The tick ran at 10:00:30; the clock is then set forward or back, at once.
    QTest::newRow("forward past a notice") << at(0, 10, 1, 10, 300) << 50000 << QStringList{QStringLiteral("at 10:01")};
    QTest::newRow("back") << at(0, 10, 0, 5) << 55000 << QStringList();
}

void TestRemind::clockStepBringsTheTickBack()
{
    QFETCH(QDateTime, steppedTo);
    QFETCH(int, interval);
    QFETCH(QStringList, shown);
    Event event = onceAt(0, QStringLiteral("at 10:01"), 10, 1);
    QVERIFY(store(event));
    now_ = at(0, 10, 0, 30);
    Remind remind;
    QCOMPARE(remind.timerInterval(), 30000);
    auto *watch = remind.findChild<ClockStepWatch *>();
    QVERIFY(watch);
    // The kernel tells of the setting at once; the tick comes with it, not at its old phase.
    now_ = steppedTo;
    emit watch->stepped();
    QCOMPARE(remind.timerInterval(), interval);
    QStringList comments;
    for (const Shown &notice : std::as_const(shown_))
        comments << notice.comment;
    QCOMPARE(comments, shown);
}

void TestRemind::missedNoticesWaitForTheWindow_data()
{
    QTest::addColumn<ReminderStart>("start");
    QTest::newRow("read at once") << ReminderStart::AtOnce;
    QTest::newRow("read once exposed") << ReminderStart::AfterExposure;
}

void TestRemind::missedNoticesWaitForTheWindow()
{
    QFETCH(ReminderStart, start);
    Event event = onceAt(0, QStringLiteral("missed"), 9, 50);
    QVERIFY(store(event));
    // The first run marks 09:40; the next start, at 10:00, catches the 09:50 notice up.
    now_ = at(0, 9, 40);
    {
        Remind first;
    }
    now_ = at(0, 10, 0, 0, 5);
    Remind remind(nullptr, start);
    QVERIFY(shown_.isEmpty());
    remind.show();
    QVERIFY(shown_.isEmpty());
    QTRY_COMPARE(shown_.size(), 1);
    QCOMPARE(shown_.constFirst().comment, QStringLiteral("missed"));
    QVERIFY(remind.isVisible());
}

void TestRemind::remindersReadOnceTheWindowIsExposed()
{
    Event event = onceAt(0, QStringLiteral("later"), 10, 30);
    QVERIFY(store(event));
    {
        // Shown: the clock at once, the reminders once the window system has the window.
        Remind remind(nullptr, ReminderStart::AfterExposure);
        QVERIFY(remind.dueList().isEmpty());
        QCOMPARE(remind.findChild<QPushButton *>(QStringLiteral("mainButton"))->text(), clockText(now_));
        remind.show();
        QTRY_COMPARE(remind.dueList().size(), 1);
    }
    {
        // The calendar, opened before that, reads them first: its editors change them.
        Remind remind(nullptr, ReminderStart::AfterExposure);
        remind.mainClicked();
        QCOMPARE(remind.dueList().size(), 1);
        remind.calClose();
    }
    {
        // A tick before that (a clock step) reads them too, and is their first tick.
        Remind remind(nullptr, ReminderStart::AfterExposure);
        remind.heartBeat();
        QCOMPARE(remind.dueList().size(), 1);
        QVERIFY(remind.timerInterval() > 0);
    }
}

QTEST_MAIN(TestRemind)
#include "tst_remind.moc"
