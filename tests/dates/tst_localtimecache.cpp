// Tests of local time by whole days: every answer must be what the C library and Qt give for
// the single moment, in zones with and without changes of offset, and right after a change of
// zone.
#include "dates/localtimecache.h"

#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {

void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// What mktime gives for the local date and time, as toTimeT() asks it.
qint64 mktimeSeconds(const QDate &date, const QTime &time)
{
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The local clock at secs, as localtime_r shows it.
QDateTime clockAt(qint64 secs)
{
    const time_t t = static_cast<time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString describe(qint64 secs)
{
    return QString::number(secs) + QLatin1Char(' ') + clockAt(secs).toString(Qt::ISODate);
}

} // namespace

class TestLocalTimeCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aroundChanges_data();
    void aroundChanges();
    void otherSpecsAreConvertedByQt();
    void zoneChangeIsSeenAtOnce();
    void distantMoments();
};

void TestLocalTimeCache::initTestCase()
{
    setZone("UTC");
}

void TestLocalTimeCache::cleanupTestCase()
{
    setZone("UTC");
}

void TestLocalTimeCache::aroundChanges_data()
{
    QTest::addColumn<QByteArray>("zone");
    // A moment near a change of offset (or any moment for a zone without changes), in UTC.
    QTest::addColumn<QDateTime>("centre");

    auto utc = [](int y, int m, int d, int h) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); };
    QTest::newRow("UTC") << QByteArray("UTC") << utc(2024, 6, 12, 12);
    QTest::newRow("Berlin, clocks forward at 02:00") << QByteArray("Europe/Berlin") << utc(2024, 3, 31, 1);
    QTest::newRow("Berlin, clocks back at 03:00") << QByteArray("Europe/Berlin") << utc(2024, 10, 27, 1);
    QTest::newRow("New York, clocks forward") << QByteArray("America/New_York") << utc(2024, 3, 10, 7);
    QTest::newRow("New York, clocks back") << QByteArray("America/New_York") << utc(2024, 11, 3, 6);
    QTest::newRow("Havana, midnight does not exist") << QByteArray("America/Havana") << utc(2024, 3, 10, 5);
    QTest::newRow("Havana, midnight twice") << QByteArray("America/Havana") << utc(2024, 11, 3, 5);
    QTest::newRow("Lord Howe, half an hour forward") << QByteArray("Australia/Lord_Howe") << utc(2024, 10, 5, 15);
    QTest::newRow("Lord Howe, half an hour back") << QByteArray("Australia/Lord_Howe") << utc(2024, 4, 6, 15);
    QTest::newRow("Kolkata, half-hour offset") << QByteArray("Asia/Kolkata") << utc(2024, 6, 12, 20);
    QTest::newRow("Apia, 30 December 2011 skipped") << QByteArray("Pacific/Apia") << utc(2011, 12, 30, 10);
    QTest::newRow("Berlin, September 1752") << QByteArray("Europe/Berlin") << utc(1752, 9, 2, 12);
}

void TestLocalTimeCache::aroundChanges()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, centre);
    setZone(zone);

    // Two days either side in steps of 7 minutes 30 seconds, so that every quarter and half
    // hour and odd minutes and seconds all come up.
    const qint64 middle = centre.toSecsSinceEpoch();
    for (qint64 secs = middle - 2 * 86400; secs <= middle + 2 * 86400; secs += 450 + (secs % 7)) {
        const QDateTime local = localDateTime(secs);
        const QDateTime clock = clockAt(secs);
        QVERIFY2(local.toSecsSinceEpoch() == secs, qPrintable(describe(secs)));
        QVERIFY2(local.date() == clock.date() && local.time() == clock.time(),
                 qPrintable(describe(secs) + QStringLiteral(" shown as ") + local.toString(Qt::ISODate)));

        // Back again from the clock's date and time: the C library's and Qt's answers.
        const QDate date = clock.date();
        const QTime time = clock.time();
        QVERIFY2(localTimeT(date, time) == mktimeSeconds(date, time), qPrintable(describe(secs)));
        const QDateTime qtLocal(date, time);
        const QDateTime withMilliseconds = qtLocal.addMSecs(321);
        QVERIFY2(epochMSecs(qtLocal) == qtLocal.toMSecsSinceEpoch(), qPrintable(describe(secs)));
        QVERIFY2(epochMSecs(withMilliseconds) == withMilliseconds.toMSecsSinceEpoch(), qPrintable(describe(secs)));
    }

    // Clock times that do not exist or exist twice are read as mktime reads them.
    const QDate day = clockAt(middle).date();
    for (int minute = 0; minute < 24 * 60; minute += 15) {
        const QTime time(minute / 60, minute % 60);
        QVERIFY2(localTimeT(day, time) == mktimeSeconds(day, time),
                 qPrintable(day.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString()));
    }
}

void TestLocalTimeCache::otherSpecsAreConvertedByQt()
{
    setZone("Europe/Berlin");
    const QDateTime utc(QDate(2024, 7, 1), QTime(10, 0, 0, 5), Qt::UTC);
    const QDateTime offset = QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::OffsetFromUTC, -3600);
    QCOMPARE(epochMSecs(utc), utc.toMSecsSinceEpoch());
    QCOMPARE(epochMSecs(offset), offset.toMSecsSinceEpoch());
    QCOMPARE(epochMSecs(QDateTime()), QDateTime().toMSecsSinceEpoch());
    setZone("UTC");
}

void TestLocalTimeCache::zoneChangeIsSeenAtOnce()
{
    const QDate date(2024, 7, 1);
    const QTime noon(12, 0);
    setZone("Europe/Berlin");
    QCOMPARE(localTimeT(date, noon), mktimeSeconds(date, noon));
    const qint64 berlin = localTimeT(date, noon);
    const QDateTime shownInBerlin = localDateTime(berlin);

    setZone("America/New_York");
    QCOMPARE(localTimeT(date, noon), mktimeSeconds(date, noon));
    QCOMPARE(localTimeT(date, noon) - berlin, 6 * 3600);
    QCOMPARE(epochMSecs(QDateTime(date, noon)), QDateTime(date, noon).toMSecsSinceEpoch());
    const QDateTime shownInNewYork = localDateTime(berlin);
    QCOMPARE(shownInBerlin.time(), noon);
    QCOMPARE(shownInNewYork.time(), QTime(6, 0));

    setZone("UTC");
    QCOMPARE(localTimeT(date, noon), QDateTime(date, noon, Qt::UTC).toSecsSinceEpoch());
}

void TestLocalTimeCache::distantMoments()
{
    // Notices of two thousand million minutes reach some 3800 years either way.
    for (const QByteArray &zone : {QByteArray("UTC"), QByteArray("Europe/Berlin")}) {
        setZone(zone);
        const qint64 now = QDateTime(QDate(2024, 6, 12), QTime(12, 0)).toSecsSinceEpoch();
        for (const qint64 secs : {now - Q_INT64_C(120000000000), now + Q_INT64_C(120000000000)}) {
            const QDateTime local = localDateTime(secs);
            QVERIFY2(local.isValid(), qPrintable(describe(secs)));
            QCOMPARE(local.toSecsSinceEpoch(), secs);
            QCOMPARE(local.date(), clockAt(secs).date());
        }
    }
    setZone("UTC");
}

QTEST_GUILESS_MAIN(TestLocalTimeCache)
#include "tst_localtimecache.moc"
