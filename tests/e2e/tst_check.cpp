// The built program's --check, without a display: one line per item, each telling the truth about
// the situation it meets, and exit status 1 only for a problem.
#include "mocknotificationserver.h"
#include "sessionbus.h"
#include "storefile.h"
#include "support/commandrun.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the real binary against a home directory of its own and checks what --check prints and
// returns. Each data row describes a situation: tellsTheTruth() builds it in a temporary home from
// the notification setting, the server on the bus, the state of the store and the autostart entry,
// and then compares the output and the exit status. runProgram() starts the program both for the
// autostart set-up and for the check itself, so both see the same home and bus. The private
// session bus is shared by the rows, while the home and the mock server are made anew for each.
CommandOutcome runProgram(const QStringList &arguments, const QString &home, const QString &busAddress)
{
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // Points at a directory that does not exist, so that data files installed on the test machine
    // cannot sway the result.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/no-such-dir"));
    // A bus that is not there, rather than none at all, so that no bus is started on demand.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress.isEmpty() ? QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus")
                                            : busAddress);
    QProcess process;
    process.setProcessEnvironment(environment);
    // Standard error goes straight to the test's own, so the captured text holds standard output
    // alone; a diagnostic mixed in would fail the check that each line begins with a known word.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("VELMORIN_BINARY"), arguments);
    return finishedCommand(process);
}

} // namespace

class TestCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(bus_.start(), qPrintable(bus_.errorString())); }
    void tellsTheTruth_data();
    void tellsTheTruth();

private:
    SessionBus bus_;
};

// The strings in lines are pieces looked for anywhere in the output, not whole lines. That lets a
// row leave out what varies: "ok: event file: " and ", 1 event, read to its end" are given apart
// because the text between them is not fixed.
void TestCheck::tellsTheTruth_data()
{
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<QString>("server"); // "no bus", "none", "plain" (no actions), "actions"
    QTest::addColumn<QString>("store");  // "sound", "shared folder", "damaged", "held"
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("status");

    QTest::newRow("all well") << true << QStringLiteral("actions") << QStringLiteral("sound") << true
                              << QStringList{QStringLiteral("ok: event file: "),
                                             QStringLiteral(", 1 event, read to its end"),
                                             QStringLiteral("ok: start at login: on ("),
                                             QStringLiteral("ok: session bus: connected"),
                                             QStringLiteral("ok: notification server: mock-notify 1.0, with actions"),
                                             QStringLiteral("ok: next notice: ")}
                              << 0;
    // The server offers actions here too, so the expected "off" can only come from the missing
    // settings file.
    QTest::newRow("notifications off") << false << QStringLiteral("actions") << QStringLiteral("sound") << true
                                       << QStringList{QStringLiteral("ok: desktop notifications: off: notices come as "
                                                                     "reminder boxes")}
                                       << 0;
    // A missing bus or server is a warning and keeps status 0, since notices still have reminder
    // boxes to fall back on.
    QTest::newRow("no bus") << true << QStringLiteral("no bus") << QStringLiteral("sound") << true
                            << QStringList{QStringLiteral("warning: session bus: none (")} << 0;
    QTest::newRow("no server") << true << QStringLiteral("none") << QStringLiteral("sound") << true
                               << QStringList{QStringLiteral("warning: notification server: none runs: notices come "
                                                             "as reminder boxes")}
                               << 0;
    QTest::newRow("a server without actions")
        << true << QStringLiteral("plain") << QStringLiteral("sound") << true
        << QStringList{QStringLiteral("warning: notification server: mock-notify 1.0 offers no actions")} << 0;
    QTest::newRow("an unwritable store") << false << QStringLiteral("actions") << QStringLiteral("shared folder")
                                         << true
                                         << QStringList{QStringLiteral("problem: event file: "),
                                                        QStringLiteral("may be written by others")}
                                         << 1;
    QTest::newRow("a damaged store") << false << QStringLiteral("actions") << QStringLiteral("damaged") << true
                                     << QStringList{QStringLiteral("problem: event file: ")} << 1;
    QTest::newRow("autostart off") << false << QStringLiteral("actions") << QStringLiteral("sound") << false
                                   << QStringList{QStringLiteral("warning: start at login: off: ")} << 0;
    QTest::newRow("a copy runs") << false << QStringLiteral("actions") << QStringLiteral("held") << true
                                 << QStringList{QStringLiteral("ok: running copy: velmorin runs")} << 0;
}

void TestCheck::tellsTheTruth()
{
    QFETCH(bool, notifications);
    QFETCH(QString, server);
    QFETCH(QString, store);
    QFETCH(bool, autostart);
    QFETCH(QStringList, lines);
    QFETCH(int, status);

    const QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral(".velmorin"));
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
    const QString storeFile = data + QStringLiteral("/Event.gdbm");
    QString error;
    // An event tomorrow is still ahead whatever the hour of the test run, so there is a next
    // notice to report.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    QVERIFY2(writeEventFile(storeFile, {storedEvent(1, tomorrow, 10, 0, "Dentist", {15})}, &error), qPrintable(error));
    if (notifications)
        QVERIFY(writeFileContents(data + QStringLiteral("/settings"), "notifications = on\n"));
    // An empty address makes runProgram() name a socket that does not exist. "none" differs: the
    // bus is there, but no mock is started on it.
    const QString busAddress = server == QLatin1String("no bus") ? QString() : bus_.address();
    MockNotificationServer mock;
    if (server == QLatin1String("actions") || server == QLatin1String("plain")) {
        const QStringList capabilities =
            server == QLatin1String("actions") ? serverWithActions : QStringList{QStringLiteral("body")};
        QVERIFY2(mock.start(busAddress, capabilities), qPrintable(mock.errorString()));
    }
    // The program switches its own autostart on, in the same home as the check. This comes before
    // the store is spoilt or locked below, so the set-up run meets a sound one.
    if (autostart)
        QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("on")}, home.path(), busAddress).status, 0);
    if (store == QLatin1String("shared folder"))
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0777), 0);
    // Replaces the whole file with 4096 bytes of "x", which leaves no GDBM header to open it by.
    if (store == QLatin1String("damaged"))
        QVERIFY(writeFileContents(storeFile, QByteArray(4096, 'x')));
    // Stays -1 unless the row wants a running copy, which is played by an exclusive lock on the
    // store's lock file. The lock belongs to this open descriptor, so it must stay open until the
    // check has finished.
    int held = -1;
    if (store == QLatin1String("held")) {
        held = ::open(QFile::encodeName(storeFile + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    }

    const CommandOutcome outcome = runProgram({QStringLiteral("--check")}, home.path(), busAddress);
    // Closing releases the lock, and it comes before the comparisons because a failing QCOMPARE
    // returns from the function at once.
    if (held >= 0)
        ::close(held);
    QCOMPARE(outcome.status, status);
    for (const QString &line : lines)
        QVERIFY2(outcome.out.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + outcome.out));
    // Every line says how it stands.
    for (const QString &line : outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QVERIFY2(line.startsWith(QLatin1String("ok: ")) || line.startsWith(QLatin1String("warning: ")) ||
                     line.startsWith(QLatin1String("problem: ")),
                 qPrintable(line));
    }
    ::chmod(QFile::encodeName(data).constData(), 0700);
}

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
