// The built program's command line, run without any display: whatever ends at the command line
// must end before the window toolkit starts.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "events/event.h"
#include "support/byteshome.h"
#include "support/commandrun.h"
#include "support/damagedfile.h"
#include "support/rawstore.h"

#include <sys/stat.h>

namespace {

// Runs the program with arguments in an environment without a display or a platform plugin
// choice, with HOME (the file system's bytes) and XDG_CONFIG_HOME given; a program that tried to
// open a window would fail.
CommandOutcome runProgram(const QStringList &arguments, const QByteArray &home, const QString &configHome = QString())
{
    // The child process gets its own environment, so the tests leave the variables of the test
    // process alone.
    QProcessEnvironment environment = programEnvironment();
    // Nothing installed is found, so the entry built into the program is the one written.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/no-such-dir"));
    // Without a configHome the variable stays as programEnvironment() left it.
    if (!configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    QProcess process;
    process.setProcessEnvironment(environment);
    // HOME goes in separately as bytes, because QProcessEnvironment holds text and a Latin-1 name
    // need not survive the conversion. The binary to run comes from VELMORIN_BINARY, which must be
    // set for these tests.
    startWithHome(process, home, qEnvironmentVariable("VELMORIN_BINARY"), arguments);
    return finishedCommand(process);
}

// For homes whose path is ordinary text: the name is encoded as the file system has it and passed
// to the overload above.
CommandOutcome runProgram(const QStringList &arguments, const QString &home, const QString &configHome = QString())
{
    return runProgram(arguments, QFile::encodeName(home), configHome);
}

bool exists(const QByteArray &path)
{
    // Works on the raw bytes, so a path that is not valid UTF-8 can be asked for. lstat does not
    // follow links, so a link to nothing exists too.
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

// Every test starts the built program as a separate process, once per command, and judges it by
// exit status, standard output, standard error and the files left behind. State passes from one
// command to the next only through the home directory, so the round trips reuse one home while
// each table row gets a new one. The damage test writes the event file itself before the program
// sees it.
class TestProgramOptions : public QObject
{
    Q_OBJECT
private slots:
    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void autostartRoundTrip();
    void notificationsRoundTrip();
    void importExportAndAgenda_data();
    void importExportAndAgenda();
    void damagedFileIsNoSuccess_data();
    void damagedFileIsNoSuccess();
};

void TestProgramOptions::endsWithoutWindow_data()
{
    // "out" needs to occur somewhere in the output, while "err" is compared as a whole. An empty
    // "out" therefore accepts any output, but an empty "err" demands silence.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // The expected statuses follow one pattern: 0 for work done, 2 for arguments the program
    // cannot accept, 1 for a valid request that failed, such as the import of a missing file.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--autostart <on|off|status>")
                          << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("velmorin 0.1")
                             << QString();
    // The valid toolkit option in front must not hide the mistake behind it or let the program go
    // on to start the toolkit.
    QTest::newRow("unknown option, even beside a toolkit option")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--frob")} << 2 << QString()
        << QStringLiteral("velmorin: Unknown option 'frob'.\nvelmorin: Try 'velmorin --help' for the options.\n");
    QTest::newRow("autostart with a wrong value")
        << QStringList{QStringLiteral("--autostart"), QStringLiteral("yes")} << 2 << QString()
        << QStringLiteral("velmorin: --autostart takes on, off or status, not 'yes'.\n");
    QTest::newRow("notifications with a wrong value")
        << QStringList{QStringLiteral("--notifications"), QStringLiteral("maybe")} << 2 << QString()
        << QStringLiteral("velmorin: --notifications takes on, off or status, not 'maybe'.\n");
    QTest::newRow("notifications are off at first")
        << QStringList{QStringLiteral("--notifications=status")} << 0 << QStringLiteral("off\n") << QString();
    // Off is already the state without a settings file, so nothing has to be stored; the check for
    // an empty home in endsWithoutWindow() holds the program to that.
    QTest::newRow("notifications turned off needs no file")
        << QStringList{QStringLiteral("--notifications"), QStringLiteral("off")} << 0 << QString() << QString();
    QTest::newRow("agenda of no days") << QStringList{QStringLiteral("--agenda"), QStringLiteral("0")} << 2 << QString()
                                       << QStringLiteral("velmorin: --agenda takes a number of days from 1 to 3660, "
                                                         "not '0'.\n");
    // "-1" begins with a dash but must be taken as the value of --agenda. Read as an option, it
    // would give a different message than the one about the range.
    QTest::newRow("agenda of minus one day, the number after the option")
        << QStringList{QStringLiteral("--agenda"), QStringLiteral("-1")} << 2 << QString()
        << QStringLiteral("velmorin: --agenda takes a number of days from 1 to 3660, not '-1'.\n");
    // Without a number the agenda covers 7 days, so this option may stand alone, unlike
    // --autostart.
    QTest::newRow("agenda of an empty store") << QStringList{QStringLiteral("--agenda")} << 0
                                              << QStringLiteral("nothing is due in the next 7 days\n") << QString();
    // For one day the message says "the next day" with no number in it.
    QTest::newRow("agenda of one day of an empty store")
        << QStringList{QStringLiteral("--agenda=1")} << 0 << QStringLiteral("nothing is due in the next day\n")
        << QString();
    // With "-" the calendar itself goes to standard output, so the count is written to standard
    // error, where it cannot end up inside the calendar.
    QTest::newRow("export of an empty store")
        << QStringList{QStringLiteral("--export"), QStringLiteral("-")} << 0 << QStringLiteral("BEGIN:VCALENDAR\r\n")
        << QStringLiteral("velmorin: exported 0 events\n");
    QTest::newRow("restore of no such copy")
        << QStringList{QStringLiteral("--restore"), QStringLiteral("backup.7")} << 2 << QString()
        << QStringLiteral("velmorin: --restore takes backup, backup.1 or backup.2, not 'backup.7'.\n");
    QTest::newRow("import of a missing file")
        << QStringList{QStringLiteral("--import"), QStringLiteral("/nonexistent/in.ics")} << 1 << QString()
        << QStringLiteral("velmorin: cannot import /nonexistent/in.ics: No such file or directory\n");
}

void TestProgramOptions::endsWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // Each row starts from a new, empty home, so the rows do not depend on their order.
    const QTemporaryDir home;
    const CommandOutcome outcome = runProgram(arguments, home.path());
    QCOMPARE(outcome.status, status);
    QVERIFY2(outcome.out.contains(out), qPrintable(outcome.out));
    QCOMPARE(outcome.err, err);
    // Only an action the user asks for writes anything.
    QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestProgramOptions::autostartRoundTrip()
{
    const QTemporaryDir home;
    // The directory does not exist yet: the program has to create it together with the autostart
    // directory in it.
    const QString config = home.filePath(QStringLiteral("config"));
    const QString entry = config + QStringLiteral("/autostart/org.velmorin.Velmorin.desktop");
    const QString on = QStringLiteral("on\n");
    const QString off = QStringLiteral("off\n");
    const QStringList status{QStringLiteral("--autostart"), QStringLiteral("status")};

    // The status is asked before anything is turned on, which shows that a missing entry counts as
    // off and not as an error.
    QCOMPARE(runProgram(status, home.path(), config).out, off);
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("on")}, home.path(), config).status, 0);
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QCOMPARE(runProgram(status, home.path(), config).out, on);
    // The entry went where XDG_CONFIG_HOME says, not below HOME.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config"))));
    // Turning it on again changes nothing; off removes it, twice as well as once.
    QCOMPARE(runProgram({QStringLiteral("--autostart=on")}, home.path(), config).status, 0);
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("off")}, home.path(), config).status, 0);
    // Checking the file as well as the status keeps the two from drifting apart: a status of "off"
    // with the entry still there would go on starting the program.
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("off")}, home.path(), config).status, 0);
    QCOMPARE(runProgram(status, home.path(), config).out, off);
}

void TestProgramOptions::notificationsRoundTrip()
{
    const QTemporaryDir home;
    const QStringList status{QStringLiteral("--notifications"), QStringLiteral("status")};
    // No XDG_CONFIG_HOME is given in this test; the settings are expected in .velmorin below HOME.
    const QString settings = home.filePath(QStringLiteral(".velmorin/settings"));

    QCOMPARE(runProgram({QStringLiteral("--notifications"), QStringLiteral("on")}, home.path()).status, 0);
    QCOMPARE(runProgram(status, home.path()).out, QStringLiteral("on\n"));
    // The whole set is compared, so one bit for the group or for others would fail it. Qt reports
    // the rights of the current user beside those of the owner, which is why a file with mode 0600
    // shows both pairs.
    QCOMPARE(QFileInfo(settings).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(runProgram({QStringLiteral("--notifications"), QStringLiteral("off")}, home.path()).status, 0);
    QCOMPARE(runProgram(status, home.path()).out, QStringLiteral("off\n"));

    // A damaged file is reported, read as the defaults, and left for the user to mend.
    QFile file(settings);
    // The settings written by the program are replaced completely by one line whose value is
    // neither on nor off.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("notifications = yes\n");
    file.close();
    const CommandOutcome damaged = runProgram(status, home.path());
    QCOMPARE(damaged.out, QStringLiteral("off\n"));
    QVERIFY2(damaged.err.contains(QLatin1String("the default settings are used")), qPrintable(damaged.err));
    // Storing the setting now would overwrite what the user may want to mend, so the command must
    // fail with status 1 and leave the bytes as they were; the last two lines read them back.
    const CommandOutcome refused = runProgram({QStringLiteral("--notifications"), QStringLiteral("on")}, home.path());
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QLatin1String("correct or remove it")), qPrintable(refused.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("notifications = yes\n"));
}

void TestProgramOptions::importExportAndAgenda_data()
{
    // The directory that HOME names, inside the test's own; empty for that one itself.
    QTest::addColumn<QByteArray>("homeName");
    QTest::newRow("home in UTF-8") << QByteArray();
    // Seen: the event file named by lossy text, so the second import stored every event twice,
    // the export wrote 0 events and the agenda printed nothing.
    QTest::newRow("home in Latin-1") << Latin1HomeName;
}

void TestProgramOptions::importExportAndAgenda()
{
    // The steps build on each other in one home: import, import again, agenda, export, repair.
    // Each later count of 7 relies on the second import having added nothing.
    QFETCH(QByteArray, homeName);
    const TemporaryHome temporaryHome(homeName);
    const QByteArray &home = temporaryHome.path();
    // Stops the test before a program could be run with an empty HOME.
    QVERIFY(!home.isEmpty());
    // The calendar files lie outside the home under test, so the program receives their paths as
    // ordinary text even when the name of the home is Latin-1.
    const QString calendar = temporaryHome.besideHome(QStringLiteral("in.ics"));
    QFile file(calendar);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An event on every day of the week, so that any seven days hold each of them once.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\n";
    const char *const days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    // 7 January 2024 is a Sunday, so day 0 gives SU with 20240107 and day 6 gives SA with
    // 20240113. Each start thus falls on the weekday its own rule names, and the series begins
    // with it.
    for (int day = 0; day < 7; ++day) {
        text += QByteArray("BEGIN:VEVENT\r\nUID:") + days[day] + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                QDate(2024, 1, 7).addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1() +
                "T120000\r\nRRULE:FREQ=WEEKLY;BYDAY=" + days[day] + "\r\nSUMMARY:" + days[day] + "\r\nEND:VEVENT\r\n";
    }
    // The to-do must be skipped and counted, not stored as an eighth event and not a reason to
    // refuse the file.
    text += "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Todo\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    QCOMPARE(file.write(text), text.size());
    file.close();

    // No event in the text has an alarm, hence the remark that all 7 have no notice.
    const CommandOutcome imported = runProgram({QStringLiteral("--import"), calendar}, home);
    QCOMPARE(imported.status, 0);
    QCOMPARE(
        imported.out,
        QStringLiteral("imported 7 events, skipped 1, unchanged 0; 7 of them have no notice and will never remind\n"));
    QCOMPARE(imported.err, QStringLiteral("velmorin: skipped \"Todo\" (line 53): a to-do (VTODO) is no event\n"));
    // The path is put together from bytes, so the file must be below the very directory HOME
    // names, not below one with a similar, converted name.
    QVERIFY(exists(home + "/.velmorin/Event.gdbm"));
    // The second import has to recognise the events of the first. With nothing added, the remark
    // about missing notices is gone as well.
    QCOMPARE(runProgram({QStringLiteral("--import"), calendar}, home).out,
             QStringLiteral("imported 0 events, skipped 1, unchanged 7\n"));

    const CommandOutcome week = runProgram({QStringLiteral("--agenda")}, home);
    QCOMPARE(week.status, 0);
    // The output ends with a newline, and without SkipEmptyParts the empty piece after it would be
    // counted as an eighth line.
    const QStringList lines = week.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    // Each line names its weekday, and each event here is named after its own.
    static const QRegularExpression line(
        QStringLiteral("^(\\w\\w)\\w \\d{4}-\\d\\d-\\d\\d 12:00  (SU|MO|TU|WE|TH|FR|SA)$"));
    // For "Mon" the pattern captures "Mo", which becomes "MO" and must equal the summary. An
    // occurrence listed on the wrong weekday is found this way without knowing today's date.
    for (const QString &entry : lines) {
        const QRegularExpressionMatch match = line.match(entry);
        QVERIFY2(match.hasMatch(), qPrintable(entry));
        QCOMPARE(match.captured(1).toUpper(), match.captured(2));
    }
    // Fourteen days hold each weekly event twice, and one day holds exactly one of the seven,
    // whichever day the test runs on.
    QCOMPARE(runProgram({QStringLiteral("--agenda=14")}, home).out.count(QLatin1Char('\n')), 14);
    QCOMPARE(runProgram({QStringLiteral("--agenda"), QStringLiteral("1")}, home).out.count(QLatin1Char('\n')), 1);

    const QString exported = temporaryHome.besideHome(QStringLiteral("out.ics"));
    // Exported to a file, the count goes to standard output and standard error stays empty; with
    // "-" the two are the other way round, as in the table of endsWithoutWindow.
    const CommandOutcome written = runProgram({QStringLiteral("--export"), exported}, home);
    QCOMPARE(written.status, 0);
    QCOMPARE(written.out, QStringLiteral("exported 7 events\n"));
    QCOMPARE(written.err, QString());
    QFile out(exported);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray calendarText = out.readAll();
    QCOMPARE(calendarText.count("BEGIN:VEVENT"), 7);
    // Two exports of an unchanged store are the same file, DTSTAMP included.
    const CommandOutcome again = runProgram({QStringLiteral("--export"), QStringLiteral("-")}, home);
    QCOMPARE(again.out.toUtf8(), calendarText);

    // A repair of the sound file keeps every event (seen: refused whatever the file held).
    const CommandOutcome repaired = runProgram({QStringLiteral("--repair")}, home);
    // Both streams are put into the failure message, because the reason for a refused repair may
    // be in either.
    QCOMPARE(repaired.status, 0);
    QVERIFY2(repaired.out.contains(QStringLiteral("kept 7 events")), qPrintable(repaired.out + repaired.err));
}

void TestProgramOptions::damagedFileIsNoSuccess_data()
{
    // The damage is passed as its name, and the test does the damaging, so every row starts from a
    // newly written file. Two kinds of damage with four commands each give eight rows.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("arguments");
    // Seen on a damaged file of 300 events: "exported 74 events" and 74 agenda lines, exit 0.
    for (const char *damage : {"a key twice", "cut in half"}) {
        QTest::addRow("%s: export to a file", damage)
            << QString::fromLatin1(damage) << QStringList{QStringLiteral("--export"), QStringLiteral("out.ics")};
        QTest::addRow("%s: export to standard output", damage)
            << QString::fromLatin1(damage) << QStringList{QStringLiteral("--export"), QStringLiteral("-")};
        // 3660 is the largest number of days --agenda accepts.
        QTest::addRow("%s: agenda", damage)
            << QString::fromLatin1(damage) << QStringList{QStringLiteral("--agenda"), QStringLiteral("3660")};
        QTest::addRow("%s: import", damage)
            << QString::fromLatin1(damage) << QStringList{QStringLiteral("--import"), QStringLiteral("in.ics")};
    }
}

void TestProgramOptions::damagedFileIsNoSuccess()
{
    // A damaged event file must make each command fail as a whole: status 1, no partial output, a
    // message that names the file and the repair, and not one byte changed.
    QFETCH(QString, damage);
    QFETCH(QStringList, arguments);
    const TemporaryHome home;
    const QString dataDirectory = QFile::decodeName(home.path()) + QStringLiteral("/.velmorin");
    const QString eventFile = dataDirectory + QStringLiteral("/Event.gdbm");
    // The program has not run in this home yet, so the data directory has to be made here before
    // the event file can be written.
    QVERIFY(QDir().mkdir(dataDirectory));
    // The record depends on nothing but its id, so it can be built again later with the same size.
    // The remainders keep every field valid: id 29 gives 2 June 2026 at 05:29, and days stop at
    // 28, which every month has.
    const auto record = [](int id) {
        return Event(2026, 1 + id % 12, 1 + id % 28, QStringLiteral("event %1").arg(id), id % 24, id % 60).encode();
    };
    QVERIFY(writeRecordFile(eventFile, 300, record));
    QByteArray bytes = fileBytes(eventFile);
    // makeKeyStandTwice() is told the size of each record through the callback, so it needs the
    // same lambda that wrote the file.
    if (damage == QLatin1String("a key twice"))
        QVERIFY(makeKeyStandTwice(bytes, 300, [&record](int id) { return record(id).size(); }));
    else
        bytes.truncate(bytes.size() / 2);
    // "bytes" keeps the damaged content as written here, for the comparison at the end.
    QVERIFY(writeFileBytes(eventFile, bytes));
    const QString calendar = home.besideHome(QStringLiteral("in.ics"));
    // The calendar is a sound one with a single event, so the import row can fail only because of
    // the event file.
    QVERIFY(writeFileBytes(calendar, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                                     "DTSTAMP:20260101T000000Z\r\nDTSTART:20260105T120000\r\nSUMMARY:New\r\n"
                                     "END:VEVENT\r\nEND:VCALENDAR\r\n"));
    // The rows hold bare file names, as the directory is not known until the test runs. "-",
    // "3660" and the options do not end in .ics and stay as they are.
    for (QString &argument : arguments) {
        if (argument.endsWith(QLatin1String(".ics")))
            argument = home.besideHome(argument);
    }

    const CommandOutcome outcome = runProgram(arguments, home.path());
    QCOMPARE(outcome.status, 1);
    // Nothing that could pass for the whole calendar or agenda.
    QCOMPARE(outcome.out, QString());
    // Naming the file tells this failure from others that also end with status 1, such as an
    // unreadable calendar.
    QVERIFY2(outcome.err.contains(QStringLiteral("the event file %1 is damaged").arg(eventFile)),
             qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(QStringLiteral("velmorin --repair")), qPrintable(outcome.err));
    // An export that fails must not leave a file behind, not even an empty one, since it could be
    // taken for a backup.
    QVERIFY(!QFileInfo::exists(home.besideHome(QStringLiteral("out.ics"))));
    // Only an explicit repair may alter the damaged file; the import row shows that no event is
    // added to it either.
    QCOMPARE(fileBytes(eventFile), bytes);
}

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programoptions.moc"
