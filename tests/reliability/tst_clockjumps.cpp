// The minute tick across jumps of the wall clock: the end and the start of summer time in
// Berlin, a suspend of three days, a start half a minute before the day change. Every reminder
// is shown once, none is lost, and they come in due order.
#include "reliabilityfixture.h"

#include "app/remind.h"
#include "dates/calendarmath.h"
#include "store/diagnostics.h"

#include <QtTest>

#include <ctime>

namespace {

// Ticks every minute (5 ms late, as a timer fires) from..to; to may lie before from for a jump.
struct TickSpan
{
    QDateTime from;
    QDateTime to;
};

struct Scenario
{
    QDateTime start;
    QList<TickSpan> ticks;
    QList<Event> events; // each with the one notice 0, so it is due at its own time
};

Event once(const QDate &date, int hour, int minute)
{
    Event event(date.year(), date.month(), date.day(),
                QStringLiteral("%1 %2").arg(date.toString(Qt::ISODate), QTime(hour, minute).toString(u"hh:mm")), hour,
                minute);
    event.addNotify(0);
    return event;
}

Event weekly(int weekday, int hour, int minute)
{
    Event event(DayName(weekday), QStringLiteral("weekday %1 %2:%3").arg(weekday).arg(hour).arg(minute), hour, minute);
    event.addNotify(0);
    return event;
}

QDateTime local(int y, int m, int d, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hour, minute, second));
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestClockJumps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyReminderOnceInOrder_data();
    void everyReminderOnceInOrder();
};

void TestClockJumps::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

void TestClockJumps::everyReminderOnceInOrder_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QStringList>("expected"); // the comments that must each be shown once

    {
        // 03:00 summer time becomes 02:00 winter time: the clock runs 02:00 to 03:00 twice.
        const QDate sunday(2024, 10, 27);
        Scenario s;
        s.start = local(2024, 10, 26, 20, 0);
        s.ticks = {{s.start.addSecs(60), local(2024, 10, 27, 6, 0)}};
        for (const QTime &time :
             {QTime(1, 30), QTime(2, 0), QTime(2, 15), QTime(2, 30), QTime(2, 59), QTime(3, 0), QTime(3, 30)})
            s.events.append(once(sunday, time.hour(), time.minute()));
        s.events.append(weekly(0, 2, 45));
        QStringList expected;
        for (const Event &event : s.events)
            expected.append(event.comment());
        QTest::newRow("summer time ends") << s << expected;
    }
    {
        // 02:00 winter time becomes 03:00 summer time: 02:00 to 03:00 never comes on the clock.
        const QDate sunday(2025, 3, 30);
        Scenario s;
        s.start = local(2025, 3, 29, 20, 0);
        s.ticks = {{s.start.addSecs(60), local(2025, 3, 30, 6, 0)}};
        for (const QTime &time : {QTime(1, 30), QTime(1, 59), QTime(2, 0), QTime(2, 30), QTime(3, 0), QTime(3, 30)})
            s.events.append(once(sunday, time.hour(), time.minute()));
        s.events.append(weekly(0, 2, 15));
        QStringList expected;
        for (const Event &event : s.events)
            expected.append(event.comment());
        QTest::newRow("summer time begins") << s << expected;
    }
    {
        // Suspended on Monday at 10:10, resumed on Thursday at 10:00; the window has to catch up
        // three days, one a tick.
        Scenario s;
        s.start = local(2024, 5, 13, 10, 0);
        s.ticks = {{local(2024, 5, 13, 10, 1), local(2024, 5, 13, 10, 10)},
                   {local(2024, 5, 16, 10, 0), local(2024, 5, 22, 12, 0)}};
        s.events = {once(QDate(2024, 5, 13), 12, 0), once(QDate(2024, 5, 14), 9, 0),   once(QDate(2024, 5, 15), 23, 59),
                    once(QDate(2024, 5, 16), 9, 59), once(QDate(2024, 5, 16), 10, 30), once(QDate(2024, 5, 20), 8, 0),
                    once(QDate(2024, 5, 21), 0, 5),  once(QDate(2024, 5, 22), 11, 0),  weekly(3, 7, 0)};
        const QStringList expected = {s.events[0].comment(), s.events[1].comment(), s.events[2].comment(),
                                      s.events[3].comment(), s.events[4].comment(), s.events[5].comment(),
                                      s.events[6].comment(), s.events[7].comment(), s.events[8].comment(),
                                      s.events[8].comment()}; // Wednesday the 15th and the 22nd
        QTest::newRow("suspend of three days") << s << expected;
    }
    {
        // The constructor's own tick already moves the window on a day.
        Scenario s;
        s.start = local(2024, 5, 15, 23, 59, 30);
        s.ticks = {{local(2024, 5, 16, 0, 0), local(2024, 5, 24, 1, 0)}};
        s.events = {once(QDate(2024, 5, 16), 0, 0),   once(QDate(2024, 5, 16), 0, 1),
                    once(QDate(2024, 5, 22), 23, 59), once(QDate(2024, 5, 23), 12, 0),
                    once(QDate(2024, 5, 23), 23, 58), once(QDate(2024, 5, 23), 23, 59)};
        QStringList expected;
        for (const Event &event : s.events)
            expected.append(event.comment());
        QTest::newRow("start at 23:59:30") << s << expected;
    }
}

void TestClockJumps::everyReminderOnceInOrder()
{
    QFETCH(Scenario, scenario);
    QFETCH(QStringList, expected);
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    for (Event &event : scenario.events)
        QCOMPARE(event.save(), 0);

    run.now = scenario.start;
    {
        const DiagnosticCapture quiet;
        Remind remind;
        for (const TickSpan &span : scenario.ticks) {
            // Whole minutes of real time: across the change of summer time the wall clock
            // repeats or skips an hour, as the system clock's does.
            for (QDateTime tick = span.from; tick <= span.to; tick = tick.addSecs(60)) {
                run.now = tick.addMSecs(5);
                remind.heartBeat();
            }
        }
    }

    QStringList shown;
    for (const ShownNotice &notice : run.shown)
        shown.append(notice.comment);
    QStringList sortedShown = shown;
    QStringList sortedExpected = expected;
    sortedShown.sort();
    sortedExpected.sort();
    QCOMPARE(sortedShown, sortedExpected);

    for (qsizetype i = 0; i < run.shown.size(); ++i) {
        const ShownNotice &notice = run.shown[i];
        const qint64 due = toTimeT(notice.occurrence);
        // Never early; and once due, at the next tick (a suspend holds back every tick).
        QVERIFY2(notice.shownAt.toSecsSinceEpoch() >= due, qPrintable(notice.comment));
        if (i > 0)
            QVERIFY2(toTimeT(run.shown[i - 1].occurrence) <= due, qPrintable(notice.comment));
    }
}

QTEST_MAIN(TestClockJumps)
#include "tst_clockjumps.moc"
