// The calendar rules of an event: occurrences, order within a day, notice moments.
#include "events/event.h"

#include <QTest>

#include <ctime>

namespace {

// An event of any stored type (also those outside 1..5), built the way the store gives it.
Event storedEvent(qint32 type, int year, int month, int day, int dayName, int weekNum, int hour = 9, int minute = 0)
{
    // The dated constructor fills in date, text and time; type, weekday and week number are then
    // overwritten in the encoded bytes, so a test can pair fields that no single constructor sets
    // together.
    Event event(year, month, day, QStringLiteral("x"), hour, minute);
    QByteArray bytes = event.encode();
    // The type is the first four bytes, highest byte first: the shifts are 24, 16, 8 and 0, so
    // type 5 gives 0, 0, 0, 5 and type -1 gives four bytes of 255.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<quint32>(type) >> (24 - 8 * i));
    // Weekday and week number take one byte each, at offsets 8 and 9, behind the type and the
    // date.
    bytes[8] = static_cast<char>(dayName);
    bytes[9] = static_cast<char>(weekNum);
    return Event(1, bytes);
}

// Setting TZ alone is not enough: tzset() makes the C library read it again. The zone belongs to
// the whole process, so a test that changes it affects whatever runs afterwards.
void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Qt Test runs the slots in the order declared here. A slot ending in _data fills a table, and the
// slot of the same name then runs once per row.
class TestEventRules : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so local times do not depend on the machine's own zone.
    void initTestCase() { setZone("UTC"); }
    void cleanupTestCase() { setZone("UTC"); }

    void occursOn_data();
    void occursOn();
    void failedTestChangesNothing();
    void monthWalkLeavesTheLastOccurrence();
    void dateTime();
    void compareEvents_data();
    void compareEvents();
    void noticeTimes_data();
    void noticeTimes();
    void garbageFieldsAreHarmless();
};

void TestEventRules::occursOn_data()
{
    // The event as stored, the tested date with its weekday, then the outcome and the
    // date fields afterwards.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("evYear");
    QTest::addColumn<int>("evMonth");
    QTest::addColumn<int>("evDay");
    QTest::addColumn<int>("evDayName");
    QTest::addColumn<int>("evWeekNum");
    // The tested date and weekday are plain ints, wider than the event's fields, so rows can pass
    // values that would only match after being cut.
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<bool>("falls");
    // A recurring event that matches takes over the tested date; without a match the stored date
    // must come back as it was.
    QTest::addColumn<int>("afterYear");
    QTest::addColumn<int>("afterMonth");
    QTest::addColumn<int>("afterDay");

    QTest::newRow("Individual on its date")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2000 << 1 << 1 << 6 << true << 2000 << 1 << 1;
    // 1 January 2000 was a Saturday (6), yet weekday 3 is passed: type 1 looks at the date alone.
    QTest::newRow("Individual, weekday ignored")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2000 << 1 << 1 << 3 << true << 2000 << 1 << 1;
    QTest::newRow("Individual, other year")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2001 << 1 << 1 << 1 << false << 2000 << 1 << 1;
    QTest::newRow("Individual, other month")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2000 << 2 << 1 << 2 << false << 2000 << 1 << 1;
    QTest::newRow("Individual, other day")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2000 << 1 << 2 << 0 << false << 2000 << 1 << 1;
    // 67536 has the same low 16 bits as 2000. The expected false means the year is compared in
    // full, not after being cut to the field's width.
    QTest::newRow("Individual, year 2000 + 65536")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 67536 << 1 << 1 << 6 << false << 2000 << 1 << 1;
    // 257 is 256 + 1, so its low byte equals the stored month 1; the month is compared uncut too.
    QTest::newRow("Individual, month 257")
        << 1 << 2000 << 1 << 1 << 0 << 0 << 2000 << 257 << 1 << 6 << false << 2000 << 1 << 1;

    // The stored date is 0/0/0, and the match fills in 13 March 2000, which dateTime() relies on
    // later.
    QTest::newRow("Weekday, Monday") << 2 << 0 << 0 << 0 << 1 << 0 << 2000 << 3 << 13 << 1 << true << 2000 << 3 << 13;
    QTest::newRow("Weekday, Tuesday") << 2 << 0 << 0 << 0 << 1 << 0 << 2000 << 3 << 14 << 2 << false << 0 << 0 << 0;
    // Unlike year, month and day, the weekday is cut to one byte before it is compared: 257 - 256
    // = 1, and in the next row -255 + 256 = 1.
    QTest::newRow("Weekday, weekday 257 is 1")
        << 2 << 0 << 0 << 0 << 1 << 0 << 2000 << 3 << 13 << 257 << true << 2000 << 3 << 13;
    QTest::newRow("Weekday, weekday -255 is 1")
        << 2 << 0 << 0 << 0 << 1 << 0 << 2000 << 3 << 13 << -255 << true << 2000 << 3 << 13;
    // Sunday is 0 here. Qt's 7 for Sunday does not match, so callers must reduce it modulo 7
    // first.
    QTest::newRow("Weekday, weekday 7 is not Sunday")
        << 2 << 0 << 0 << 0 << 0 << 0 << 2000 << 3 << 12 << 7 << false << 0 << 0 << 0;
    // Only the weekday decides, so the odd date is accepted and recorded in a 16-bit year and
    // 8-bit month and day: 70000 becomes 4464, 300 becomes 44 and 257 becomes 1.
    QTest::newRow("Weekday, recorded date cut to the fields")
        << 2 << 0 << 0 << 0 << 1 << 0 << 70000 << 300 << 257 << 1 << true << 70000 - 65536 << 300 - 256 << 1;

    QTest::newRow("MonthDay 31 in May") << 3 << 0 << 0 << 31 << 0 << 0 << 2000 << 5 << 31 << 3 << true << 2000 << 5
                                        << 31;
    // A month without a 31st has no occurrence; the event does not slide to the last day.
    QTest::newRow("MonthDay 31 on 30 April")
        << 3 << 0 << 0 << 31 << 0 << 0 << 2000 << 4 << 30 << 0 << false << 0 << 0 << 31;
    QTest::newRow("MonthDay, day 287 is not 31")
        << 3 << 0 << 0 << 31 << 0 << 0 << 2000 << 4 << 287 << 0 << false << 0 << 0 << 31;

    QTest::newRow("MonthWkday, 2nd Tuesday on the 8th")
        << 4 << 0 << 0 << 0 << 2 << 2 << 2000 << 2 << 8 << 2 << true << 2000 << 2 << 8;
    // Weeks count in sevens from the 1st: (14 - 1) / 7 + 1 = 2. By calendar rows the 14th of this
    // month would be in the third, as 1 March 2000 was a Wednesday.
    QTest::newRow("MonthWkday, 2nd Tuesday on the 14th")
        << 4 << 0 << 0 << 0 << 2 << 2 << 2000 << 3 << 14 << 2 << true << 2000 << 3 << 14;
    QTest::newRow("MonthWkday, Tuesday the 15th is week 3")
        << 4 << 0 << 0 << 0 << 2 << 2 << 2000 << 2 << 15 << 2 << false << 0 << 0 << 0;
    QTest::newRow("MonthWkday, Tuesday the 7th is week 1")
        << 4 << 0 << 0 << 0 << 2 << 2 << 2000 << 3 << 7 << 2 << false << 0 << 0 << 0;
    // The 8th is in week 2, but Wednesday (3) is not the stored Tuesday (2): both must agree.
    QTest::newRow("MonthWkday, week 2 on a Wednesday")
        << 4 << 0 << 0 << 0 << 2 << 2 << 2000 << 3 << 8 << 3 << false << 0 << 0 << 0;
    QTest::newRow("MonthWkday, week 5 on the 29th")
        << 4 << 0 << 0 << 0 << 3 << 5 << 2000 << 3 << 29 << 3 << true << 2000 << 3 << 29;
    // The 28th is the last Tuesday of March 2000 but only the fourth, (28 - 1) / 7 + 1 = 4. Week 5
    // does not mean "the last one".
    QTest::newRow("MonthWkday, week 5 on the 28th")
        << 4 << 0 << 0 << 0 << 2 << 5 << 2000 << 3 << 28 << 2 << false << 0 << 0 << 0;

    QTest::newRow("Yearly 29 February 2000")
        << 5 << 0 << 2 << 29 << 0 << 0 << 2000 << 2 << 29 << 2 << true << 2000 << 2 << 29;
    // 2001 has no 29 February, and neither neighbouring day stands in for it.
    QTest::newRow("Yearly 29 February on 1 March")
        << 5 << 0 << 2 << 29 << 0 << 0 << 2001 << 3 << 1 << 4 << false << 0 << 2 << 29;
    QTest::newRow("Yearly 29 February on 28 February")
        << 5 << 0 << 2 << 29 << 0 << 0 << 2001 << 2 << 28 << 3 << false << 0 << 2 << 29;

    // Date, weekday (6) and week (1) all fit the tested day, so the false can only come from the
    // unknown type.
    QTest::newRow("type 0") << 0 << 2000 << 1 << 1 << 6 << 1 << 2000 << 1 << 1 << 6 << false << 2000 << 1 << 1;
    QTest::newRow("type 6") << 6 << 2000 << 1 << 1 << 6 << 1 << 2000 << 1 << 1 << 6 << false << 2000 << 1 << 1;
    QTest::newRow("type -1") << -1 << 2000 << 1 << 1 << 6 << 1 << 2000 << 1 << 1 << 6 << false << 2000 << 1 << 1;
}

void TestEventRules::occursOn()
{
    QFETCH(int, type);
    QFETCH(int, evYear);
    QFETCH(int, evMonth);
    QFETCH(int, evDay);
    QFETCH(int, evDayName);
    QFETCH(int, evWeekNum);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, weekday);
    QFETCH(bool, falls);
    QFETCH(int, afterYear);
    QFETCH(int, afterMonth);
    QFETCH(int, afterDay);

    // Not const, because occursOn() writes the tested date into a recurring event when it matches.
    Event event = storedEvent(type, evYear, evMonth, evDay, evDayName, evWeekNum);
    QCOMPARE(event.occursOn(year, month, day, weekday), falls);
    QCOMPARE(event.year(), afterYear);
    QCOMPARE(event.month(), afterMonth);
    QCOMPARE(event.day(), afterDay);
    // The rule itself, weekday and week number, stays as stored whether or not the date matched.
    QCOMPARE(event.dayName(), evDayName);
    QCOMPARE(event.weekNum(), evWeekNum);
}

void TestEventRules::failedTestChangesNothing()
{
    Event monday(DayName(1), QStringLiteral("x"), 9, 0);
    QVERIFY(monday.occursOn(2000, 3, 13, 1));
    // The encoding holds the recorded date as well, so comparing it whole catches a change to any
    // stored field.
    const QByteArray matched = monday.encode();
    QVERIFY(!monday.occursOn(2000, 3, 14, 2));
    QCOMPARE(monday.encode(), matched);
    QCOMPARE(monday.dateTime(), QDateTime(QDate(2000, 3, 13), QTime(9, 0)));
}

void TestEventRules::monthWalkLeavesTheLastOccurrence()
{
    // Every Friday of March 2024 and the 2nd Friday; the walk ends on the last match.
    Event friday(DayName(5), QStringLiteral("x"), 9, 0);
    Event secondFriday(DayName(5), 2, QStringLiteral("x"), 9, 0);
    // A plain int selects the day-of-month constructor, whereas DayName above selects the weekday
    // one.
    Event the31st(31, QStringLiteral("x"), 9, 0);
    int fridays = 0;
    for (QDate d(2024, 3, 1); d.month() == 3; d = d.addDays(1)) {
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the others
        // alone.
        const int weekday = d.dayOfWeek() % 7;
        fridays += friday.occursOn(d.year(), d.month(), d.day(), weekday) ? 1 : 0;
        secondFriday.occursOn(d.year(), d.month(), d.day(), weekday);
        the31st.occursOn(d.year(), d.month(), d.day(), weekday);
    }
    // April has 30 days, so thirty failed tests follow the match of 31 March, and the check of the
    // recorded date below shows that none of them disturbed it.
    for (QDate d(2024, 4, 1); d.month() == 4; d = d.addDays(1))
        QVERIFY(!the31st.occursOn(d.year(), d.month(), d.day(), d.dayOfWeek() % 7));
    // 1 March 2024 was a Friday, so the matches are the 1st, 8th, 15th, 22nd and 29th.
    QCOMPARE(fridays, 5);
    QCOMPARE(friday.dateTime().date(), QDate(2024, 3, 29));
    // The Fridays of the 15th, 22nd and 29th fail the week test and must not replace the 8th.
    QCOMPARE(secondFriday.dateTime().date(), QDate(2024, 3, 8));
    QCOMPARE(the31st.dateTime().date(), QDate(2024, 3, 31));
}

void TestEventRules::dateTime()
{
    const Event once(2000, 1, 1, QStringLiteral("x"), 9, 30);
    QCOMPARE(once.dateTime(), QDateTime(QDate(2000, 1, 1), QTime(9, 30, 0, 0)));
    QCOMPARE(once.dateTime().time().msec(), 0);
    QCOMPARE(once.minutesOfDay(), 570);

    // Never matched, a recurring event names no date; nothing breaks.
    const Event weekly(DayName(3), QStringLiteral("x"), 23, 59);
    QVERIFY(!weekly.dateTime().isValid());
    // The time of day needs no date: 23 * 60 + 59 = 1439, the last minute of a day.
    QCOMPARE(weekly.minutesOfDay(), 1439);

    // Month 13, day 0, hour 25 and minute 61 must give an invalid date-time, not one rolled over
    // into a neighbouring day.
    const Event garbage = storedEvent(1, 2000, 13, 0, 0, 0, 25, 61);
    QVERIFY(!garbage.dateTime().isValid());
}

void TestEventRules::compareEvents_data()
{
    QTest::addColumn<int>("aHour");
    QTest::addColumn<int>("aMinute");
    QTest::addColumn<int>("bHour");
    QTest::addColumn<int>("bMinute");
    QTest::addColumn<int>("expected");

    QTest::newRow("08:59 before 09:00") << 8 << 59 << 9 << 0 << -1;
    QTest::newRow("09:00 with 09:00") << 9 << 0 << 9 << 0 << 0;
    QTest::newRow("09:01 after 09:00") << 9 << 1 << 9 << 0 << 1;
    QTest::newRow("00:00 before 23:59") << 0 << 0 << 23 << 59 << -1;
    // As minutes of the day this is 600 against 599.
    QTest::newRow("minutes count less than hours") << 10 << 0 << 9 << 59 << 1;
}

void TestEventRules::compareEvents()
{
    QFETCH(int, aHour);
    QFETCH(int, aMinute);
    QFETCH(int, bHour);
    QFETCH(int, bMinute);
    QFETCH(int, expected);

    // Kinds, dates and texts differ on purpose: only the time of day orders.
    const Event a(2000, 1, 1, QStringLiteral("zzz"), aHour, aMinute);
    const Event b(DayName(4), QStringLiteral("aaa"), bHour, bMinute);
    // The leading :: is needed because the test slot of the same name hides the free function. The
    // result must be exactly -1, 0 or 1, not just have the right sign.
    QCOMPARE(::compareEvents(a, b), expected);
    QCOMPARE(::compareEvents(b, a), -expected);
}

void TestEventRules::noticeTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QList<qint32>>("notices");
    // The expected moments as local date-times, in the order of the notices.
    QTest::addColumn<QList<QDateTime>>("expected");

    // The week before 12 June has no change of offset in Berlin, so both zones expect the same
    // clock times.
    const QDate d(2024, 6, 12);
    for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Europe/Berlin")}) {
        const QByteArray tag = zone + ": ";
        QTest::newRow(tag + "no notices") << zone << d << QTime(9, 0) << QList<qint32>{} << QList<QDateTime>{};
        QTest::newRow(tag + "notice 0 is the event itself")
            << zone << d << QTime(9, 0) << QList<qint32>{0} << QList<QDateTime>{QDateTime(d, QTime(9, 0))};
        QTest::newRow(tag + "00:30 with 60 minutes is 23:30 the day before")
            << zone << d << QTime(0, 30) << QList<qint32>{60}
            << QList<QDateTime>{QDateTime(d.addDays(-1), QTime(23, 30))};
        // 10080 minutes are seven days. The results keep the order in which the notices were added
        // and are not sorted by time.
        QTest::newRow(tag + "notices in list order")
            << zone << d << QTime(18, 0) << QList<qint32>{10, 1440, 0, 10080}
            << QList<QDateTime>{QDateTime(d, QTime(17, 50)), QDateTime(d.addDays(-1), QTime(18, 0)),
                                QDateTime(d, QTime(18, 0)), QDateTime(d.addDays(-7), QTime(18, 0))};
        QTest::newRow(tag + "a negative notice is after the event")
            << zone << d << QTime(23, 58) << QList<qint32>{-5}
            << QList<QDateTime>{QDateTime(d.addDays(1), QTime(0, 3))};
    }
    // 1440 minutes are 86400 seconds, an hour off the clock across a change of offset.
    const QByteArray berlin("Europe/Berlin");
    // 12:00 summer time is 10:00 UTC; 24 hours earlier is 10:00 UTC on the 30th, which the clock,
    // still on winter time, shows as 11:00.
    QTest::newRow("Berlin: one day back across the spring change")
        << berlin << QDate(2024, 3, 31) << QTime(12, 0) << QList<qint32>{1440}
        << QList<QDateTime>{QDateTime(QDate(2024, 3, 30), QTime(11, 0))};
    // The reverse case: 12:00 winter time is 11:00 UTC, and a day earlier that was 13:00 summer
    // time.
    QTest::newRow("Berlin: one day back across the autumn change")
        << berlin << QDate(2024, 10, 27) << QTime(12, 0) << QList<qint32>{1440}
        << QList<QDateTime>{QDateTime(QDate(2024, 10, 26), QTime(13, 0))};
    QTest::newRow("Berlin: one week back across the spring change")
        << berlin << QDate(2024, 4, 3) << QTime(8, 0) << QList<qint32>{10080}
        << QList<QDateTime>{QDateTime(QDate(2024, 3, 27), QTime(7, 0))};
}

void TestEventRules::noticeTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QList<qint32>, notices);
    QFETCH(QList<QDateTime>, expected);

    // Must come before the event's moments and the occurrence are worked out, since both read
    // local time.
    setZone(zone);
    Event event(DayName(date.dayOfWeek() % 7), QStringLiteral("x"), time.hour(), time.minute());
    for (qint32 n : notices)
        event.addNotify(n);
    const QList<QDateTime> times = event.noticeTimes(date);
    // Failing here leaves the function, so the loop never indexes past the end of the expected
    // list.
    QCOMPARE(times.size(), expected.size());
    const qint64 occurrence = QDateTime(date, time).toSecsSinceEpoch();
    for (int i = 0; i < times.size(); ++i) {
        // The local clock time of the expected moment, and exactly 60 n seconds back.
        QCOMPARE(times.at(i).toSecsSinceEpoch(), occurrence - 60 * qint64(notices.at(i)));
        // The expected values were built while the table was filled, before this row's zone was
        // set, so only their clock readings are compared; the instant is checked by the seconds
        // above.
        QCOMPARE(times.at(i).date(), expected.at(i).date());
        QCOMPARE(times.at(i).time(), expected.at(i).time());
    }
    setZone("UTC");
}

void TestEventRules::garbageFieldsAreHarmless()
{
    for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Europe/Berlin")}) {
        setZone(zone);
        // Notices that leave the 32-bit range once multiplied by 60.
        Event far(DayName(3), QStringLiteral("x"), 12, 0);
        // 2000000000 still fits a qint32, but times 60 it is 120000000000, so the multiplication
        // has to be done in 64 bits.
        far.addNotify(2000000000);
        far.addNotify(-2000000000);
        const QDate d(2024, 6, 12);
        const QList<QDateTime> times = far.noticeTimes(d);
        QCOMPARE(times.size(), 2);
        const qint64 occurrence = QDateTime(d, QTime(12, 0)).toSecsSinceEpoch();
        QCOMPARE(times.at(0).toSecsSinceEpoch(), occurrence - Q_INT64_C(120000000000));
        QCOMPARE(times.at(1).toSecsSinceEpoch(), occurrence + Q_INT64_C(120000000000));
        // Two thousand million minutes are about 3800 years, which puts the first notice well
        // before 1000 BC.
        QVERIFY(times.at(0) < QDateTime(QDate(-1000, 1, 1), QTime(0, 0)));

        // An hour or minute out of range names no moment: no notice either.
        Event late = storedEvent(2, 0, 13, 0, 3, 0, 25, 0);
        late.addNotify(10);
        // 12 June 2024 was a Wednesday (3), so the event matches despite its stored month 13. The
        // match replaces that date, which leaves the hour 25 as the only reason for the empty
        // list.
        QVERIFY(late.occursOn(2024, 6, 12, 3));
        QVERIFY(late.noticeTimes(d).isEmpty());
        Event badMinute = storedEvent(2, 0, 0, 0, 3, 0, 10, 200);
        badMinute.addNotify(0);
        QVERIFY(badMinute.noticeTimes(d).isEmpty());
        // Here the time of day is fine and the date is not: an invalid date gives no notices
        // either.
        QVERIFY(far.noticeTimes(QDate()).isEmpty());
    }
    setZone("UTC");
}

// Guiless means a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEventRules)
#include "tst_eventrules.moc"
