// The built program's sync options without a display: the folder setting, a pass, and the answers to bad values.
#include "support/commandrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Every test gets a new home from init() and drives the built program through run(). The sync
// folder set by one command is found by the next because both use that home, so the order of the
// commands within a test matters.
class TestSyncOptions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void answers_data();
    void answers();
    void folderOnPassAndOff();
    void exportCarriesTheUidsOfTheSyncFolder();

private:
    CommandOutcome run(const QStringList &arguments);

    // Replaced before each test and each row; letting go of the old directory deletes it with all
    // its content.
    std::unique_ptr<QTemporaryDir> home_;
};

void TestSyncOptions::init()
{
    // Qt Test calls init() before every row of a table too, so no setting or file is carried over
    // from one row to the next. If the check below fails, the test itself is not run.
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
}

CommandOutcome TestSyncOptions::run(const QStringList &arguments)
{
    QProcessEnvironment environment = programEnvironment();
    // With a fixed time zone the times in the calendars mean the same on every machine.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(QStringLiteral("HOME"), home_->path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VELMORIN_BINARY"), arguments);
    return finishedCommand(process);
}

void TestSyncOptions::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("status while off") << QStringList{QStringLiteral("--sync-folder"), QStringLiteral("status")} << 0
                                      << QStringLiteral("off\n") << QString();
    QTest::newRow("a relative folder") << QStringList{QStringLiteral("--sync-folder"), QStringLiteral("cal")} << 2
                                       << QString()
                                       << QStringLiteral("velmorin: --sync-folder: the sync folder must be an absolute "
                                                         "path, not 'cal'.\n");
    // HOME stands for the path of the temporary home, which is not known here; answers() puts it
    // into the arguments and into the expected message.
    QTest::newRow("a file") << QStringList{QStringLiteral("--sync-folder"), QStringLiteral("HOME/file")} << 2
                            << QString() << QStringLiteral("velmorin: --sync-folder: HOME/file is not a folder.\n");
    QTest::newRow("a pass while off") << QStringList{QStringLiteral("--sync-now")} << 1 << QString()
                                      << QStringLiteral("velmorin: sync is off; velmorin --sync-folder DIR turns it "
                                                        "on.\n");
    // The consent alone is a mistake in the arguments, status 2, whereas a pass while sync is off
    // is a valid request that fails, status 1.
    QTest::newRow("consent without a pass")
        << QStringList{QStringLiteral("--accept-deletes")} << 2 << QString()
        << QStringLiteral("velmorin: The option --accept-deletes goes with --sync-now only.\nvelmorin: Try 'velmorin "
                          "--help' for the options.\n");
    // --agenda would be fine by itself; the stray consent must keep it from running, so no agenda
    // is expected on standard output.
    QTest::newRow("consent with another action")
        << QStringList{QStringLiteral("--agenda"), QStringLiteral("--accept-deletes")} << 2 << QString()
        << QStringLiteral("velmorin: The option --accept-deletes goes with --sync-now only.\nvelmorin: Try 'velmorin "
                          "--help' for the options.\n");
}

void TestSyncOptions::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // An empty file for the row that offers a file as the folder; the other rows do not use it.
    QFile file(home_->filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    arguments.replaceInStrings(QStringLiteral("HOME"), home_->path());
    const CommandOutcome outcome = run(arguments);
    // The message is compared before the status, so that a failure shows what the program said and
    // not merely a differing number. The replacement works on a copy because replace() changes the
    // string it is called on.
    QCOMPARE(outcome.err, QString(err).replace(QStringLiteral("HOME"), home_->path()));
    QCOMPARE(outcome.out, out);
    QCOMPARE(outcome.status, status);
}

void TestSyncOptions::folderOnPassAndOff()
{
    const QString folder = home_->filePath(QStringLiteral("calendars/velmorin"));
    // Neither "calendars" nor the folder in it exists yet, so turning sync on must create both.
    // The two slashes at the end must be gone from the path that status prints.
    CommandOutcome on = run({QStringLiteral("--sync-folder"), folder + QStringLiteral("//")});
    QCOMPARE(on.status, 0);
    // Calendars are private: neither the group nor others may read the new folder.
    QCOMPARE(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(run({QStringLiteral("--sync-folder"), QStringLiteral("status")}).out, folder + QLatin1Char('\n'));

    // Puts an event into the folder as another calendar program would. It has no DTSTAMP, and the
    // pass must read it without complaint.
    QFile item(folder + QStringLiteral("/a.ics"));
    QVERIFY(item.open(QIODevice::WriteOnly));
    item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20300101T090000\r\n"
               "SUMMARY:New year\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    item.close();
    const CommandOutcome pass = run({QStringLiteral("--sync-now")});
    QCOMPARE(pass.err, QString());
    // One event read and none written: the item just taken in is not sent back to the folder.
    QCOMPARE(pass.out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart\n"));
    QCOMPARE(pass.status, 0);
    QVERIFY(run({QStringLiteral("--agenda"), QStringLiteral("3660")}).out.contains(QStringLiteral("New year")));
    // The consent is accepted with a pass that has nothing to delete.
    QCOMPARE(run({QStringLiteral("--sync-now"), QStringLiteral("--accept-deletes")}).status, 0);

    QCOMPARE(run({QStringLiteral("--sync-folder"), QStringLiteral("off")}).status, 0);
    QCOMPARE(run({QStringLiteral("--sync-folder"), QStringLiteral("status")}).out, QStringLiteral("off\n"));
    // Turning sync off ends the connection only; the files in the folder stay.
    QVERIFY(QFile::exists(folder + QStringLiteral("/a.ics")));
}

void TestSyncOptions::exportCarriesTheUidsOfTheSyncFolder()
{
    // Collects what follows "UID:", which is 4 characters long, in the order of the export.
    // Calendar lines end in CRLF, so splitting there leaves no stray carriage return on a UID.
    const auto uidsOf = [](const QString &calendar) {
        QStringList uids;
        for (const QString &line : calendar.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1String("UID:")))
                uids << line.mid(4);
        }
        return uids;
    };
    QFile calendar(home_->filePath(QStringLiteral("in.ics")));
    QVERIFY(calendar.open(QIODevice::WriteOnly));
    calendar.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\nUID:d@example.org\r\n"
                   "DTSTAMP:20300101T000000Z\r\nDTSTART:20300102T090000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\n"
                   "END:VCALENDAR\r\n");
    calendar.close();
    QCOMPARE(run({QStringLiteral("--import"), calendar.fileName()}).status, 0);
    // The UID is taken from what the program exports and not from the imported text, so the test
    // does not depend on whether the two are equal. It must be read before the first pass to show
    // that the pass keeps it.
    const QStringList before = uidsOf(run({QStringLiteral("--export"), QStringLiteral("-")}).out);
    QCOMPARE(before.size(), 1);

    // The first pass gives the event the UID the export gave it; the phone's event keeps its own.
    const QString folder = home_->filePath(QStringLiteral("calendar"));
    QCOMPARE(run({QStringLiteral("--sync-folder"), folder}).status, 0);
    QFile item(folder + QStringLiteral("/a.ics"));
    QVERIFY(item.open(QIODevice::WriteOnly));
    item.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20300101T090000\r\n"
               "SUMMARY:New year\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    item.close();
    // Written is the imported event, which the folder lacks; read is the item, which the store
    // lacks.
    QCOMPARE(run({QStringLiteral("--sync-now")}).out,
             QStringLiteral("sync: 1 written, 1 read, 0 removed, 0 kept apart\n"));
    // The file in the folder is named after the UID: the UID followed by .ics.
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + before.constFirst() + QStringLiteral(".ics")));
    QStringList after = uidsOf(run({QStringLiteral("--export"), QStringLiteral("-")}).out);
    // Sorted because the order of the events in an export is not what is tested here.
    after.sort();
    QCOMPARE(after, QStringList({QStringLiteral("a"), before.constFirst()}));
}

QTEST_GUILESS_MAIN(TestSyncOptions)
#include "tst_syncoptions.moc"
