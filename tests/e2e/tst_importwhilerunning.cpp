// End to end: an event imported from the command line while the program runs reminds on time:
// the running copy finds the event file changed at its next minute tick.
#include "harness.h"
#include "programrun.h"
#include "xserver.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

// Puts two processes of the same binary on one event file: a lasting one on a faked clock, and a
// short --import one started while the first is up. HOME is what joins them, so the reminder
// awaited at the end shows that the first process read what the second wrote. The import has to
// follow the main window, or the event could be read at the start instead.
class TestImportWhileRunning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }
    void importedNoticeComesUp();

private:
    XServer server_;
};

void TestImportWhileRunning::importedNoticeComesUp()
{
    ProgramRun run(server_.display());
    QVERIFY(QDir().mkpath(run.dataDirectory()));
    // Started 15 seconds before the minute at which the imported notice is due.
    const QDateTime due(QDate(2024, 3, 5), QTime(10, 0));
    run.setFakeTime(due.addSecs(-15));
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    const QString calendar = run.workingDirectory() + QStringLiteral("/call.ics");
    QFile file(calendar);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // DTSTART has no Z, so it is floating local time and falls on the faked clock's 10:00;
    // TRIGGER:PT0S puts the alarm at that very start.
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\nUID:call\r\n"
               "DTSTAMP:20240301T000000Z\r\nDTSTART:20240305T100000\r\nSUMMARY:Imported call\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Imported call\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This process is started apart from run, so the faked time set there does not reach it; it
    // needs run's HOME to find the same event file.
    environment.insert(QStringLiteral("HOME"), run.home());
    import.setProcessEnvironment(environment);
    import.start(ProgramRun::binary(), {QStringLiteral("--import"), calendar});
    QVERIFY(import.waitForFinished(ExitTimeoutMs));
    QCOMPARE(import.exitCode(), 0);
    QCOMPARE(import.readAllStandardOutput(), QByteArray("imported 1 event, skipped 0, unchanged 0\n"));

    // At most 15 seconds are left until the faked 10:00; the rest is the allowance for a window to
    // open.
    const quint64 box = server_.waitForWindow(run.pid(), ReminderName, 15000 + WindowTimeoutMs);
    QVERIFY2(box, qPrintable(server_.errorString() + QStringLiteral("; stderr: ") +
                             QString::fromLocal8Bit(run.standardError())));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestImportWhileRunning)
#include "tst_importwhilerunning.moc"
