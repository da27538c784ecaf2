// Exports read by other programs: python3-icalendar and khal find the right moments in a file
// written in a named zone, its TZID a plain IANA name with its VTIMEZONE.
#include "icalendar/calendarexport.h"

#include "localzone.h"
#include "support/commandrun.h"

#include <QtTest>

namespace {

// A fixed moment handed to exportCalendar in place of the clock, so every run exports with the
// same stamp.
const QDateTime Stamp(QDate(2026, 12, 24), QTime(18, 30), Qt::UTC);

// What a program printed, or why it could not run; empty and not installed for a program that
// is not installed.
struct Run : CommandOutcome
{
    bool installed = true;
};

Run run(const QString &program, const QStringList &arguments, const QString &home)
{
    // The program counts as missing only when both lookups fail: the search by name and the check
    // of the name as a file path. In the result, the empty braces fill the CommandOutcome base and
    // false fills installed.
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable())
        return Run{{}, false};
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is the test's temporary directory, the one under which writeKhalConfig puts
    // .config/khal/config.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return Run{finishedCommand(process, 60000), true};
}

// A khal configuration of one empty calendar, showing times in UTC.
bool writeKhalConfig(const QTemporaryDir &home)
{
    if (!QDir(home.path()).mkpath(QStringLiteral(".config/khal")) || !QDir(home.path()).mkpath(QStringLiteral("cal")))
        return false;
    QFile config(home.filePath(QStringLiteral(".config/khal/config")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The formats and the UTC zones make khal print a start as 2000-01-03 08:30, the form the data
    // rows compare with.
    const QByteArray text = "[calendars]\n[[c]]\npath = " + home.filePath(QStringLiteral("cal")).toUtf8() +
                            "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                            "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                            "local_timezone = UTC\ndefault_timezone = UTC\n";
    // A short write, or -1 on an error, gives false.
    return config.write(text) == text.size();
}

} // namespace

// Exports one weekly event per zone and hands the same file first to Python, then to khal. QSKIP
// ends the row, so without the Python module khal is not tried either.
class TestOtherReaders : public QObject
{
    Q_OBJECT
private slots:
    void namedZonesAreReadRight_data();
    void namedZonesAreReadRight();
};

void TestOtherReaders::namedZonesAreReadRight_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("python");
    QTest::addColumn<QString>("khal");
    // A Monday at 09:30 local time: first written on 3 January 2000; khal shows it in UTC.
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin")
                                   << QStringLiteral("2000-01-03T09:30:00+01:00 Europe/Berlin Standup\n")
                                   << QStringLiteral("2000-01-03 08:30 Standup");
    // New York is five hours behind UTC in January, so 09:30 there is 14:30 UTC. Berlin's offset
    // lies on the other side of UTC.
    QTest::newRow("America/New_York") << QByteArray("America/New_York")
                                      << QStringLiteral("2000-01-03T09:30:00-05:00 America/New_York Standup\n")
                                      << QStringLiteral("2000-01-03 14:30 Standup");
}

void TestOtherReaders::namedZonesAreReadRight()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, python);
    QFETCH(QString, khal);
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("events.ics"));
    {
        // The block ends the life of local and file before a program runs. Closing the file
        // flushes it, so the readers get the whole export.
        const LocalZone local(zone);
        Event event(DayName(1), QStringLiteral("Standup"), 9, 30);
        event.addNotify(15);
        const ExportedCalendar exported = exportCalendar({event}, Stamp);
        // The start has local time and a zone name but no offset, so the programs below must work
        // out the offset themselves.
        QVERIFY(exported.text.contains("DTSTART;TZID=" + zone + ":20000103T093000"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(exported.text), exported.text.size());
    }

    // With -c, sys.argv[1] is the path that follows the script. One line is printed per VEVENT, so
    // the comparison also fails on a missing or a second event.
    const Run read = run(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import icalendar, sys\n"
                                         "calendar = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                                         "for event in calendar.walk('VEVENT'):\n"
                                         "    start = event.decoded('DTSTART')\n"
                                         "    print(start.isoformat(), start.tzinfo, event['SUMMARY'])\n"),
                          path},
                         home.path());
    if (read.status != 0 && read.err.contains(QStringLiteral("No module named 'icalendar'")))
        QSKIP("python3-icalendar is not installed (./dev installs it)");
    // Compared before the output, so that a Python traceback appears in the failure message.
    QCOMPARE(read.err, QString());
    QCOMPARE(read.out, python);

    QVERIFY(writeKhalConfig(home));
    const Run shown = run(
        QStringLiteral("khal"),
        {QStringLiteral("printics"), QStringLiteral("--format"), QStringLiteral("{start} {title}"), path}, home.path());
    if (!shown.installed)
        QSKIP("khal is not installed (./dev installs it)");
    QCOMPARE(shown.status, 0);
    // One whole line must equal the expected text; khal may print other lines around it.
    QVERIFY2(shown.out.split(QLatin1Char('\n')).contains(khal), qPrintable(shown.out + shown.err));
}

QTEST_GUILESS_MAIN(TestOtherReaders)
#include "tst_otherreaders.moc"
