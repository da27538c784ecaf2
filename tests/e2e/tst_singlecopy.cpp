// End to end: one running copy per event file. A second start brings the first copy's window up
// and ends; a copy killed outright does not block the next start; other HOMEs run side by side.
#include "harness.h"
#include "programrun.h"
#include "stacking.h"
#include "storefile.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int permissions(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The one line a second start writes for run.
QByteArray alreadyRunningLine(const ProgramRun &run)
{
    return "velmorin: a copy is already running for " + QFile::encodeName(run.storeFile()) +
           "; it was asked to show its window\n";
}

} // namespace

class TestSingleCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartRaisesTheFirst();
    void noticeShownOnceWithTwoStarts();
    void killedCopyDoesNotBlock();
    void differentHomesSideBySide();
    void holderThatDoesNotAnswer();

private:
    // The position of window among the display's top-level windows, bottom first; -1 if absent.
    int stackingIndex(quint64 window) { return stackingOrder(server_.display().toLocal8Bit()).indexOf(window); }

    XServer server_;
};

void TestSingleCopy::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestSingleCopy::secondStartRaisesTheFirst()
{
    ProgramRun first(server_.display());
    const ShownWindow mainWindow = startAndWaitForWindow(server_, first);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    QCOMPARE(permissions(first.storeFile() + QStringLiteral(".lock")), 0600);

    // The calendar opens on top of the main window.
    QVERIFY(server_.click(mainWindow, clockButton(server_.geometry(mainWindow).size())));
    const quint64 calendar = server_.waitForNewWindow(first.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    QVERIFY2(calendar, qPrintable(first.outcome()));
    QTRY_VERIFY(stackingIndex(calendar) > stackingIndex(mainWindow));

    ProgramRun second(server_.display());
    second.shareSessionWith(first);
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    QVERIFY2(second.waitForCleanExit(ExitTimeoutMs), qPrintable(second.outcome()));
    QCOMPARE(second.standardError(), alreadyRunningLine(first));

    QTRY_VERIFY_WITH_TIMEOUT(stackingIndex(mainWindow) > stackingIndex(calendar), WindowTimeoutMs);
    QCOMPARE(server_.visibleWindows(first.pid()).size(), 2);
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("singlecopy-raised.png"))),
             qPrintable(server_.errorString()));

    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(first.waitForCleanExit(ExitTimeoutMs), qPrintable(first.outcome()));
    // A clean exit gives the lock up.
    QVERIFY(!QFileInfo::exists(first.storeFile() + QStringLiteral(".lock")));
}

void TestSingleCopy::noticeShownOnceWithTwoStarts()
{
    const QDateTime due(QDate(2024, 3, 5), QTime(10, 0));
    ProgramRun first(server_.display());
    QString error;
    QVERIFY2(writeEventFile(first.storeFile(), {storedEvent(1, due.date(), 10, 0, "Stand-up", {0})}, &error),
             qPrintable(error));
    // A last run ended a minute before the start: a slow start still brings the notice.
    QVERIFY(writeReminderMark(first.dataDirectory(), due.addSecs(-68)));
    first.setFakeTime(due.addSecs(-8));
    const ShownWindow firstWindow = startAndWaitForWindow(server_, first);
    QVERIFY2(firstWindow, firstWindow.failure.constData());

    ProgramRun second(server_.display());
    second.shareSessionWith(first);
    second.setFakeTime(due.addSecs(-8));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    QVERIFY2(second.waitForCleanExit(ExitTimeoutMs), qPrintable(second.outcome()));

    // A GDBM reader of the file works while the program runs.
    QMap<QByteArray, QByteArray> records;
    QVERIFY2(readStoreRecords(first.storeFile(), &records, &error), qPrintable(error));
    QVERIFY(records.contains(idKey(1)));

    QVERIFY2(server_.waitForWindow(first.pid(), ReminderName, 8000 + WindowTimeoutMs), qPrintable(first.outcome()));
    // Past the tick that showed it, still only the one box.
    QTest::qWait(2000);
    QCOMPARE(server_.visibleWindows(first.pid(), ReminderName).size(), 1);
}

void TestSingleCopy::killedCopyDoesNotBlock()
{
    ProgramRun killed(server_.display());
    const ShownWindow killedWindow = startAndWaitForWindow(server_, killed);
    QVERIFY2(killedWindow, killedWindow.failure.constData());
    killed.kill();
    QVERIFY(QFileInfo::exists(killed.storeFile() + QStringLiteral(".lock")));

    // The lock and the socket file of the killed copy are left; the next start runs normally.
    ProgramRun next(server_.display());
    next.shareSessionWith(killed);
    const ShownWindow nextWindow = startAndWaitForWindow(server_, next);
    QVERIFY2(nextWindow, nextWindow.failure.constData());
    QVERIFY2(!next.standardError().contains("running"), next.standardError().constData());

    // And it is the one a third start finds.
    ProgramRun third(server_.display());
    third.shareSessionWith(killed);
    QVERIFY2(third.start(), qPrintable(third.errorString()));
    QVERIFY2(third.waitForCleanExit(ExitTimeoutMs), qPrintable(third.outcome()));
    QCOMPARE(third.standardError(), alreadyRunningLine(next));
}

void TestSingleCopy::differentHomesSideBySide()
{
    ProgramRun ann(server_.display());
    ProgramRun bob(server_.display());
    const ShownWindow annWindow = startAndWaitForWindow(server_, ann);
    QVERIFY2(annWindow, annWindow.failure.constData());
    const ShownWindow bobWindow = startAndWaitForWindow(server_, bob);
    QVERIFY2(bobWindow, bobWindow.failure.constData());
    QVERIFY2(!ann.standardError().contains("running"), ann.standardError().constData());
    QVERIFY2(!bob.standardError().contains("running"), bob.standardError().constData());
}

void TestSingleCopy::holderThatDoesNotAnswer()
{
    // A live process holds the lock but listens nowhere: no second copy, and no success either.
    ProgramRun run(server_.display());
    QVERIFY(QDir().mkpath(run.dataDirectory()));
    const QByteArray lock = QFile::encodeName(run.storeFile() + QStringLiteral(".lock"));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    const bool ended = run.waitForExit(ExitTimeoutMs);
    ::close(fd);
    QVERIFY2(ended, qPrintable(run.outcome()));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);
    QCOMPARE(run.standardError(), "velmorin: a copy is already running for " + QFile::encodeName(run.storeFile()) +
                                      ", but it did not answer the request to show its window\n");
}

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
