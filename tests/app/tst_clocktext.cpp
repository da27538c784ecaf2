// The clock button's text and the re-arming interval of the minute tick.
#include "app/clocktext.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <ctime>

class TestClockText : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void englishInAGermanLocale();
    void interval_data();
    void interval();
};

void TestClockText::text_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("expected");
    QTest::newRow("afternoon, day and hour padded")
        << QDateTime(QDate(1998, 3, 5), QTime(14, 7)) << QStringLiteral("Thu Mar 05 1998 02:07 PM");
    // Twelve-hour clock: hour 0 has to come out as 12 AM, not 00 AM.
    QTest::newRow("midnight is 12 AM") << QDateTime(QDate(2000, 1, 1), QTime(0, 0))
                                       << QStringLiteral("Sat Jan 01 2000 12:00 AM");
    // The 59 seconds are dropped, not rounded up: 12:00:59 still reads 12:00 PM.
    QTest::newRow("noon is 12 PM") << QDateTime(QDate(2024, 9, 29), QTime(12, 0, 59))
                                   << QStringLiteral("Sun Sep 29 2024 12:00 PM");
    QTest::newRow("last minute of the year")
        << QDateTime(QDate(2022, 12, 31), QTime(23, 59, 30)) << QStringLiteral("Sat Dec 31 2022 11:59 PM");
    QTest::newRow("Monday in May") << QDateTime(QDate(2024, 5, 13), QTime(11, 5))
                                   << QStringLiteral("Mon May 13 2024 11:05 AM");
}

void TestClockText::text()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, expected);
    QCOMPARE(clockText(dateTime), expected);
}

void TestClockText::englishInAGermanLocale()
{
    const QDateTime dateTime(QDate(1998, 3, 5), QTime(14, 7));
    // A default-constructed QLocale takes on the current default, so this has to come before
    // setDefault().
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // LC_ALL outranks LC_TIME and LANG; left set, it would hide the German values from
    // setlocale().
    qunsetenv("LC_ALL");
    qputenv("LC_TIME", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    // A null result means the locale could not be set and the C library keeps its old one.
    const bool cLocaleIsGerman = std::setlocale(LC_ALL, "") != nullptr;

    // Taken while the German settings are in force; the checks below first prove that they are.
    const QString text = clockText(dateTime);

    if (cLocaleIsGerman) {
        // Show that the C library really speaks German now, so the comparison below means something.
        std::tm tm{};
        // tm_wday counts from Sunday as 0, so 4 is Thursday, the weekday of 5 March 1998.
        tm.tm_wday = 4;
        char weekday[16];
        std::strftime(weekday, sizeof weekday, "%a", &tm);
        QCOMPARE(QByteArray(weekday), QByteArray("Do"));
    } else {
        qWarning("de_DE.UTF-8 is not installed; only Qt's default locale is German in this run");
    }
    QCOMPARE(QLocale().toString(dateTime.date(), QStringLiteral("ddd")), QStringLiteral("Do."));
    QCOMPARE(text, QStringLiteral("Thu Mar 05 1998 02:07 PM"));

    // Both locales are process-wide and would otherwise carry over into the tests that follow.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(previousLocale);
}

void TestClockText::interval_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("milliseconds");
    // 60 - 42 = 18 seconds are left, hence 18000 ms.
    QTest::newRow("10:15:42") << QTime(10, 15, 42) << 18000;
    QTest::newRow("start of a minute") << QTime(10, 16, 0) << 60000;
    // Only whole seconds count: 5 ms past the minute still gives 60000, not 59995.
    QTest::newRow("a few ms into the minute") << QTime(10, 16, 0, 5) << 60000;
    // At second 59 the wait is a full 1000 ms, though the minute ends in 1 ms.
    QTest::newRow("last second of a minute") << QTime(23, 59, 59, 999) << 1000;
}

void TestClockText::interval()
{
    QFETCH(QTime, time);
    QFETCH(int, milliseconds);
    QCOMPARE(tickInterval(time), milliseconds);
}

QTEST_GUILESS_MAIN(TestClockText)
#include "tst_clocktext.moc"
