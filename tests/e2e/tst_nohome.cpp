// End to end: without HOME the program still starts and keeps its event file in the working
// directory; with a HOME that is not UTF-8 it keeps the file where HOME's bytes say.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include "support/byteshome.h"

#include <QtTest>

#include <sys/stat.h>

class TestNoHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeInWorkingDirectory();
    void latin1Home();

private:
    XServer server_;
};

void TestNoHome::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestNoHome::storeInWorkingDirectory()
{
    ProgramRun run(server_.display());
    run.unsetHome();
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());

    const QString storeFile = run.workingDirectory() + QStringLiteral("/Event.gdbm");
    QVERIFY2(QFileInfo(storeFile).isFile(), qPrintable(QString::fromLocal8Bit(run.standardError())));
    QList<QByteArray> keys;
    QString error;
    QVERIFY2(readStoreKeys(storeFile, &keys, &error), qPrintable(error));
    // No data directory is made anywhere: not in the temporary home, not in the working directory.
    QVERIFY(!QFileInfo::exists(run.dataDirectory()));
    QVERIFY(!QFileInfo::exists(run.workingDirectory() + QStringLiteral("/.velmorin")));

    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

void TestNoHome::latin1Home()
{
    ProgramRun run(server_.display());
    run.setHomeName(Latin1HomeName);
    // An event whose notice is due a few seconds after the start, in the event file below the
    // HOME whose name text cannot hold: made beside it, then moved in by its bytes.
    const QDateTime due(QDate(2024, 3, 5), QTime(10, 15));
    const QString made = run.workingDirectory() + QStringLiteral("/made.gdbm");
    QString error;
    QVERIFY2(writeEventFile(made, {storedEvent(1, due.date(), 10, 30, "Dentist", {15})}, &error), qPrintable(error));
    const QByteArray dataDirectory = run.homePath() + "/.velmorin";
    const QByteArray storeFile = dataDirectory + "/Event.gdbm";
    QVERIFY(::mkdir(run.homePath().constData(), 0700) == 0 && ::mkdir(dataDirectory.constData(), 0700) == 0);
    QVERIFY(::rename(QFile::encodeName(made).constData(), storeFile.constData()) == 0);
    // A last run ended a minute before the start, so that a slow start still brings the notice.
    QVERIFY(writeReminderMark(run.workingDirectory(), due.addSecs(-66)));
    const QByteArray madeMark = QFile::encodeName(run.workingDirectory() + QStringLiteral("/reminded-until"));
    QVERIFY(::rename(madeMark.constData(), (dataDirectory + "/reminded-until").constData()) == 0);

    run.setFakeTime(due.addSecs(-6));
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());
    const quint64 box = server_.waitForWindow(run.pid(), ReminderName, WindowTimeoutMs);
    QVERIFY2(box, qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));

    // The safety copy of the tick after the start went beside the file, found by the same bytes
    // (a minute later when a slow start caught the notice up).
    struct stat info;
    QTRY_VERIFY_WITH_TIMEOUT(::lstat((storeFile + ".backup").constData(), &info) == 0, 60000 + WindowTimeoutMs);

    // The one-copy guard holds (seen: "cannot make the lock file", and a second copy ran): a
    // second start in the same session ends at once, and nothing went wrong that needed a word.
    ProgramRun second(server_.display());
    second.shareSessionWith(run);
    second.setHomeName(Latin1HomeName);
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    QVERIFY2(second.waitForCleanExit(ExitTimeoutMs), qPrintable(second.outcome()));
    QVERIFY2(second.standardError().contains("already running"), qPrintable(second.outcome()));
    QCOMPARE(run.standardError(), QByteArray());

    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestNoHome)
#include "tst_nohome.moc"
