// The look-ahead window of reminders: how start, the minute tick and the day change fill it.
#include "events/reminderschedule.h"

#include "dates/clock.h"
#include "events/event.h"
#include "events/remindeduntil.h"
#include "store/store.h"
#include "support/dayd.h"
#include "support/freshstore.h"

#include <QTest>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

namespace {
// One reminder as a tick handed it out.
struct Shown
{
    int key;
    QString comment;
    QDateTime occurrence; // the date the scheduling recorded, at the event's time
    QDateTime due;
    QDateTime shownAt;
};
} // namespace

class TestReminderSchedule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstPassFillsNowToHorizon();
    void dayChangeAt2359();
    void resumeAfterSuspend();
    void eventWithoutNoticesSchedulesNothing();
    void scheduleFromNowSkipsPastNotices();
    void weeklyNoticeBeforeStartIsSkipped();
    void everyNoticeOnceOverFifteenDayChanges();
    void editDoesNotDuplicate();
    void removeDueByEvent();
    void garbageRecordsNextToGoodOnes();
    void oneOffAndYearlyAtTheEdgesOfThePass();
    void twoNoticesOfOneEventAtOneMoment();

private:
    int store(Event &event);
    // The minute tick at moment, recording what it hands out.
    void tickAt(ReminderSchedule &schedule, const QDateTime &moment);
    // Ticks at the start of every minute (plus a few ms, as a timer does) from..to inclusive.
    void tickEveryMinute(ReminderSchedule &schedule, const QDateTime &from, const QDateTime &to);
    int countShown(const QString &comment) const;

    QDateTime now_;
    QList<Shown> shown_;
    std::unique_ptr<FreshStore> store_;
};

void TestReminderSchedule::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestReminderSchedule::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    shown_.clear();
    now_ = at(0, 10, 0);
    setClockSource([this] { return now_; });
}

void TestReminderSchedule::cleanup()
{
    setClockSource({});
    dbResetForTests();
    store_.reset();
}

int TestReminderSchedule::store(Event &event)
{
    if (event.save() != 0)
        return 0;
    return event.key();
}

void TestReminderSchedule::tickAt(ReminderSchedule &schedule, const QDateTime &moment)
{
    now_ = moment;
    schedule.tick(now_, [this](DueEntry &entry) {
        const Event &event = entry.event();
        shown_.append({event.key(), event.comment(), event.dateTime(), entry.due(), now_});
    });
}

void TestReminderSchedule::tickEveryMinute(ReminderSchedule &schedule, const QDateTime &from, const QDateTime &to)
{
    for (QDateTime minute = from; minute <= to; minute = minute.addSecs(60))
        tickAt(schedule, minute.addMSecs(5));
}

int TestReminderSchedule::countShown(const QString &comment) const
{
    return static_cast<int>(
        std::count_if(shown_.cbegin(), shown_.cend(), [&](const Shown &shown) { return shown.comment == comment; }));
}

void TestReminderSchedule::firstPassFillsNowToHorizon()
{
    const std::tuple<int, int, int, const char *> events[] = {
        {0, 9, 59, "before the start"}, {0, 10, 0, "at the start"},     {7, 23, 58, "last minute in"},
        {7, 23, 59, "at the horizon"},  {8, 0, 0, "after the horizon"}, {3, 12, 0, "midweek"},
    };
    for (const auto &[days, hour, minute, comment] : events) {
        Event event = onceAt(days, QString::fromUtf8(comment), hour, minute);
        QVERIFY(store(event));
    }
    now_ = at(0, 10, 0);
    ReminderSchedule schedule;
    schedule.start(now_);
    QCOMPARE(schedule.horizon(), at(7, 23, 59));
    QCOMPARE(schedule.scanStart(), at(6, 23, 59));
    QCOMPARE(schedule.dayEnd(), at(0, 23, 59));
    QCOMPARE(schedule.dueList().size(), 3);

    // Ticks up to a minute before the horizon show what lies inside, and nothing else yet. (One
    // tick a week on would leave out what is then more than a week old.)
    tickAt(schedule, at(6, 23, 58, 30));
    tickAt(schedule, at(7, 23, 58, 30));
    QStringList comments;
    for (const Shown &shown : shown_)
        comments << shown.comment;
    QCOMPARE(comments, QStringList({QStringLiteral("at the start"), QStringLiteral("midweek"),
                                    QStringLiteral("last minute in")}));
}

void TestReminderSchedule::dayChangeAt2359()
{
    Event gained = onceAt(8, QStringLiteral("gained"), 12, 0);
    QVERIFY(store(gained));
    Event beyond = onceAt(8, QStringLiteral("beyond"), 23, 59);
    QVERIFY(store(beyond));

    ReminderSchedule schedule;
    schedule.start(now_);
    QCOMPARE(schedule.dueList().size(), 0);
    tickAt(schedule, at(0, 23, 58, 0, 5));
    QCOMPARE(schedule.dayEnd(), at(0, 23, 59));
    QCOMPARE(schedule.dueList().size(), 0);

    tickAt(schedule, at(0, 23, 59, 0, 5));
    QCOMPARE(schedule.dayEnd(), at(1, 23, 59));
    QCOMPARE(schedule.scanStart(), at(7, 23, 59));
    QCOMPARE(schedule.horizon(), at(8, 23, 59));
    QCOMPARE(schedule.dueList().size(), 1);

    // The tick at midnight is no second day change.
    tickAt(schedule, at(1, 0, 0, 0, 5));
    QCOMPARE(schedule.horizon(), at(8, 23, 59));
    QCOMPARE(schedule.dueList().size(), 1);
}

void TestReminderSchedule::resumeAfterSuspend()
{
    const std::tuple<int, int, int> events[] = {{2, 18, 0}, {0, 12, 0}, {3, 7, 0},   {1, 8, 0},
                                                {8, 12, 0}, {9, 12, 0}, {10, 12, 0}, {11, 12, 0}};
    for (const auto &[days, hour, minute] : events) {
        Event event = onceAt(days, QStringLiteral("day %1").arg(days), hour, minute);
        QVERIFY(store(event));
    }
    ReminderSchedule schedule;
    schedule.start(now_);
    QCOMPARE(schedule.dueList().size(), 4);

    // Back after three days: everything that came due is shown, in due order, and the window
    // is built anew from now, so the coming week is in it at once.
    tickAt(schedule, at(3, 9, 0, 0, 5));
    QStringList comments;
    for (const Shown &shown : shown_)
        comments << shown.comment;
    QCOMPARE(comments, QStringList({QStringLiteral("day 0"), QStringLiteral("day 1"), QStringLiteral("day 2"),
                                    QStringLiteral("day 3")}));
    QCOMPARE(schedule.dayEnd(), at(3, 23, 59));
    QCOMPARE(schedule.scanStart(), at(9, 23, 59));
    QCOMPARE(schedule.horizon(), at(10, 23, 59));
    // Days 8, 9 and 10 came in once each; day 11 is not in the window yet.
    QCOMPARE(schedule.dueList().size(), 3);

    tickAt(schedule, at(3, 9, 1, 0, 5));
    QCOMPARE(schedule.dayEnd(), at(3, 23, 59));
    QCOMPARE(schedule.dueList().size(), 3);
    QCOMPARE(shown_.size(), 4);
}

void TestReminderSchedule::eventWithoutNoticesSchedulesNothing()
{
    Event stored(DayName(DayD.dayOfWeek() % 7), QStringLiteral("silent"), 12, 0);
    QVERIFY(store(stored));
    ReminderSchedule schedule;
    schedule.start(now_);
    QCOMPARE(schedule.dueList().size(), 0);
    Event fresh(DayD.year(), DayD.month(), DayD.day(), QStringLiteral("silent too"), 12, 0);
    QVERIFY(!schedule.schedule(&fresh, true));
    QCOMPARE(schedule.dueList().size(), 0);
}

void TestReminderSchedule::scheduleFromNowSkipsPastNotices()
{
    ReminderSchedule schedule;
    schedule.start(now_);
    now_ = at(0, 10, 0, 0, 5);
    Event event(DayD.year(), DayD.month(), DayD.day(), QStringLiteral("lunch"), 11, 0);
    event.addNotify(120); // 09:00, already past
    event.addNotify(30);  // 10:30
    QVERIFY(schedule.schedule(&event, true));
    QCOMPARE(schedule.dueList().size(), 1);
    tickAt(schedule, at(0, 10, 30, 0, 5));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_.constFirst().due, at(0, 10, 30));
    QCOMPARE(shown_.constFirst().occurrence, at(0, 11, 0));
}

void TestReminderSchedule::weeklyNoticeBeforeStartIsSkipped()
{
    Event event(DayName(DayD.dayOfWeek() % 7), QStringLiteral("standup"), 9, 0);
    event.addNotify(10);
    QVERIFY(store(event));
    ReminderSchedule schedule;
    schedule.start(now_);
    QCOMPARE(schedule.dueList().size(), 1);
    tickAt(schedule, at(7, 8, 50, 0, 5));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_.constFirst().occurrence, at(7, 9, 0));
    QCOMPARE(shown_.constFirst().due, at(7, 8, 50));
}

void TestReminderSchedule::everyNoticeOnceOverFifteenDayChanges()
{
    Event weekly(DayName(DayD.dayOfWeek() % 7), QStringLiteral("weekly"), 9, 0);
    for (const int minutes : {10, 1440, 10080})
        weekly.addNotify(minutes);
    QVERIFY(store(weekly));
    // Just after midnight: its notice falls on the day before, across the 23:59 day change.
    const int fridayWeekday = DayD.addDays(2).dayOfWeek() % 7;
    Event early(DayName(fridayWeekday), QStringLiteral("early"), 0, 5);
    early.addNotify(10);
    QVERIFY(store(early));

    const QDateTime start = at(0, 10, 0);
    const QDateTime last = at(17, 10, 0);
    now_ = start;
    ReminderSchedule schedule;
    schedule.start(now_);
    tickEveryMinute(schedule, start.addSecs(60), last);
    QVERIFY(schedule.horizon() >= at(17, 23, 59)); // fifteen and more day changes

    // What must have been shown: every notice of every occurrence due in [start, last].
    std::multimap<QDateTime, std::pair<QString, QDateTime>> expected;
    for (int days = -7; days <= 30; ++days) {
        const QDate date = DayD.addDays(days);
        const int weekday = date.dayOfWeek() % 7;
        const std::pair<const Event *, QList<int>> kinds[] = {{&weekly, {10, 1440, 10080}}, {&early, {10}}};
        for (const auto &[event, notices] : kinds) {
            if (event->dayName() != weekday)
                continue;
            const QDateTime occurrence(date, QTime(event->hour(), event->minute()));
            for (const int minutes : notices) {
                const QDateTime due = occurrence.addSecs(-60 * minutes);
                if (due >= start && due < last.addMSecs(5))
                    expected.insert({due, {event->comment(), occurrence}});
            }
        }
    }

    std::multimap<QDateTime, std::pair<QString, QDateTime>> seen;
    QDateTime previousDue;
    for (const Shown &shown : std::as_const(shown_)) {
        const QDateTime due = shown.due;
        const QByteArray what = (shown.comment + QLatin1String(" due ") + due.toString(Qt::ISODate)).toUtf8();
        QVERIFY2(!previousDue.isValid() || previousDue <= due, what.constData());
        QVERIFY2(shown.shownAt > due && shown.shownAt < due.addSecs(60), what.constData());
        previousDue = due;
        seen.insert({due, {shown.comment, shown.occurrence}});
    }
    QCOMPARE(seen.size(), expected.size());
    QVERIFY(seen == expected);
    // The one-week and one-day notices of occurrences that entered at a day change are there.
    QVERIFY(seen.count(at(14, 9, 0)) == 1 && seen.count(at(20, 9, 0)) == 0);
    QVERIFY(seen.count(at(13, 9, 0)) == 1);
    QVERIFY(seen.count(at(15, 23, 55)) == 1);
}

void TestReminderSchedule::editDoesNotDuplicate()
{
    const QDate thursday = DayD.addDays(1);
    Event event(DayName(thursday.dayOfWeek() % 7), QStringLiteral("piano"), 9, 0);
    event.addNotify(10);
    event.addNotify(1440);
    const int key = store(event);
    QVERIFY(key);
    ReminderSchedule schedule;
    schedule.start(now_);
    // D+1 08:50 and, a day ahead of D+8, D+7 09:00; the one-day notice of D+1 lay before the start.
    QCOMPARE(schedule.dueList().size(), 2);

    now_ = at(0, 11, 0);
    schedule.removeDue(key);
    QCOMPARE(schedule.dueList().size(), 0);
    QVERIFY(schedule.schedule(&event, true));
    QCOMPARE(schedule.dueList().size(), 2);

    tickEveryMinute(schedule, at(0, 11, 1), at(9, 12, 0));
    QCOMPARE(shown_.size(), 3);
    QCOMPARE(shown_.at(0).shownAt, at(1, 8, 50, 0, 5));
    QCOMPARE(shown_.at(1).shownAt, at(7, 9, 0, 0, 5));
    QCOMPARE(shown_.at(2).shownAt, at(8, 8, 50, 0, 5));
    for (const Shown &shown : std::as_const(shown_))
        QCOMPARE(shown.key, key);
}

void TestReminderSchedule::removeDueByEvent()
{
    Event stored = onceAt(1, QStringLiteral("stored"), 12, 0);
    const int key = store(stored);
    QVERIFY(key);
    ReminderSchedule schedule;
    schedule.start(now_);
    // The start-up pass scheduled a load of its own, with another serial.
    QCOMPARE(schedule.dueList().size(), 1);

    // Unstored (key 0), as after a failed save: withdrawn by serial, one without the others.
    Event first = onceAt(1, QStringLiteral("first"), 13, 0);
    Event second = onceAt(1, QStringLiteral("second"), 14, 0);
    QVERIFY(schedule.schedule(&first, true));
    QVERIFY(schedule.schedule(&second, true));
    QCOMPARE(schedule.dueList().size(), 3);
    schedule.removeDue(first);
    QCOMPARE(schedule.dueList().size(), 2);

    // Stored: withdrawn by key, which finds the start-up pass's copy.
    schedule.removeDue(stored);
    QCOMPARE(schedule.dueList().size(), 1);

    tickEveryMinute(schedule, at(1, 11, 59), at(1, 14, 1));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_.constFirst().comment, QStringLiteral("second"));
}

void TestReminderSchedule::garbageRecordsNextToGoodOnes()
{
    const int weekday = DayD.dayOfWeek() % 7;
    Event once = onceAt(0, QStringLiteral("good once"), 12, 0);
    QVERIFY(store(once));
    Event weekly(DayName(weekday), QStringLiteral("good weekly"), 11, 0);
    weekly.addNotify(0);
    QVERIFY(store(weekly));

    // Stored forms patched at their byte offsets: type 0..3, month 6, day 7, hour 10.
    const auto patched = [](const Event &model, int offset, char value) {
        QByteArray bytes = model.encode();
        bytes[offset] = value;
        return bytes;
    };
    Event weeklyModel(DayName(weekday), QStringLiteral("garbage"), 11, 30);
    weeklyModel.addNotify(0);
    const Event onceModel = onceAt(0, QStringLiteral("garbage"), 12, 30);
    Event wildNotices(DayName(weekday), QStringLiteral("wild notices"), 11, 0);
    wildNotices.addNotify(-5);
    wildNotices.addNotify(2000000000);
    const QByteArray records[] = {
        patched(weeklyModel, 3, 0),   // type 0
        patched(weeklyModel, 3, 9),   // type 9
        patched(onceModel, 6, 13),    // month 13
        patched(onceModel, 7, 0),     // day 0
        patched(weeklyModel, 10, 25), // hour 25
        wildNotices.encode(),         // notices -5 and 2,000,000,000
        weeklyModel.encode().left(6), // cut short
    };
    for (const QByteArray &record : records) {
        Event holder(1, 1, 1, QString(), 0, 0);
        QCOMPARE(dbSave(holder, record), 0);
    }

    ReminderSchedule schedule;
    schedule.start(now_);
    tickAt(schedule, at(6, 12, 0, 0, 5));
    tickAt(schedule, at(7, 12, 0, 0, 5));
    QCOMPARE(countShown(QStringLiteral("good once")), 1);
    QCOMPARE(countShown(QStringLiteral("good weekly")), 2);
    QCOMPARE(countShown(QStringLiteral("garbage")), 0);
    // A negative notice is a reminder after the event; the huge one lies far outside the window.
    QCOMPARE(countShown(QStringLiteral("wild notices")), 2);
    QCOMPARE(shown_.size(), 5);
}

// The reload pass leaves the one-off and yearly events of other dates undecoded; those whose
// week-long notices reach into the window from a week past the horizon must still come in.
void TestReminderSchedule::oneOffAndYearlyAtTheEdgesOfThePass()
{
    struct Stored
    {
        int days;
        bool yearly;
        int notice;
        const char *comment;
    };
    const Stored events[] = {
        {-1, false, 0, "once yesterday"},
        {0, false, 0, "once today"},
        {15, false, 10080, "once a week past the horizon"},
        {16, false, 10080, "once too far"},
        {-1, true, 0, "yearly yesterday"},
        {3, true, 0, "yearly midweek"},
        {15, true, 10080, "yearly a week past the horizon"},
        {16, true, 10080, "yearly too far"},
    };
    for (const Stored &stored : events) {
        const QDate date = DayD.addDays(stored.days);
        const QString comment = QString::fromUtf8(stored.comment);
        Event event = stored.yearly ? Event(date.month(), date.day(), comment, 12, 0)
                                    : Event(date.year(), date.month(), date.day(), comment, 12, 0);
        event.addNotify(stored.notice);
        QVERIFY(store(event));
    }
    ReminderSchedule schedule;
    schedule.start(now_);
    // Construction covers today to day 7; the first day change brings day 8, and with it the
    // week-long notices of day 15.
    tickEveryMinute(schedule, at(0, 10, 1), at(1, 0, 0));
    tickEveryMinute(schedule, at(8, 11, 59), at(8, 12, 1));
    QStringList comments;
    for (const Shown &shown : shown_)
        comments << shown.comment;
    QCOMPARE(comments, QStringList({QStringLiteral("once today"), QStringLiteral("yearly midweek"),
                                    QStringLiteral("once a week past the horizon"),
                                    QStringLiteral("yearly a week past the horizon")}));
}

void TestReminderSchedule::twoNoticesOfOneEventAtOneMoment()
{
    // Thursdays at 09:00, at the time and a week ahead: on D + 1 at 09:00 the notice of that
    // occurrence and the week-ahead notice of the next one are due together.
    Event weekly(DayName(DayD.addDays(1).dayOfWeek() % 7), QStringLiteral("choir"), 9, 0);
    weekly.addNotify(0);
    weekly.addNotify(10080);
    const int key = store(weekly);
    QVERIFY(key);
    const QDateTime due = at(1, 9, 0);
    const QList<QDateTime> occurrences{at(1, 9, 0), at(8, 9, 0)};
    const auto shownOccurrences = [this] {
        QList<QDateTime> shown;
        for (const Shown &one : std::as_const(shown_))
            shown << one.occurrence;
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    {
        ReminderSchedule schedule;
        schedule.start(now_);
        tickAt(schedule, due.addMSecs(5));
        QCOMPARE(shownOccurrences(), occurrences);
    }

    // Killed after the first of the two was written down: the next start shows the other one.
    shown_.clear();
    RemindedUntil mark(remindedUntilPath(dbFilePath(QStringLiteral("Event"))));
    QVERIFY(mark.markShown(due.toMSecsSinceEpoch(), key));
    now_ = due.addSecs(30);
    ReminderSchedule restarted;
    restarted.start(now_);
    tickAt(restarted, due.addSecs(60));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_.constFirst().due, due);
}

QTEST_GUILESS_MAIN(TestReminderSchedule)
#include "tst_reminderschedule.moc"
