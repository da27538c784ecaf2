// Two copies of the program on one event file: one scans it (as the month index and the reload
// pass do) while the other saves. A save waits briefly for the scan's lock; it either succeeds
// and its record is there, or fails and says so; nothing else is lost.
#include "reliabilityfixture.h"

#include "store/diagnostics.h"
#include "support/freshstore.h"

#include <QtTest>

#include <csignal>
#include <ctime>

#include <sys/wait.h>

namespace {

void pause(long ms)
{
    const timespec step{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&step, nullptr);
}

// The other copy: a child that scans the store through the store's own functions, keeping
// the reader open holdMs each time, rounds times (or until killed, for 0). Ends with 0 when
// every scan could open the file.
pid_t startScanner(long holdMs, int rounds, int readyPipe = -1)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    const QString eventClass = QStringLiteral("Event");
    const DiagnosticCapture quiet;
    int failures = 0;
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
        if (!dbOpen(eventClass, DbReader)) {
            ++failures;
        } else {
            if (readyPipe >= 0) {
                // The parent goes on once the first reader holds the file.
                const char ready = 'r';
                if (::write(readyPipe, &ready, 1) != 1)
                    ::_exit(3);
                ::close(readyPipe);
                readyPipe = -1;
            }
            int keys = 0;
            for (int id = dbNextKey(eventClass, 0); id != 0; id = dbNextKey(eventClass, id))
                ++keys;
            pause(holdMs);
            dbClose(eventClass);
        }
        pause(3);
    }
    ::_exit(failures == 0 ? 0 : 1);
}

// Waits until the child has its reader open.
bool waitReady(int readPipe)
{
    char ready = 0;
    const bool ok = ::read(readPipe, &ready, 1) == 1;
    ::close(readPipe);
    return ok;
}

} // namespace

class TestTwoCopies : public QObject
{
    Q_OBJECT

private slots:
    void savesWhileTheOtherCopyScans();
    void saveWaitsForAShortScan();
    void saveGivesUpOnAScanThatStays();
};

void TestTwoCopies::savesWhileTheOtherCopyScans()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    for (int n = 0; n < 20; ++n) {
        Event event(2024, 10, 1 + n % 28, QStringLiteral("before %1").arg(n), 9, 0);
        QCOMPARE(event.save(), 0);
    }

    const pid_t scanner = startScanner(20, 0);
    QVERIFY(scanner > 0);
    QMap<int, QByteArray> saved;
    {
        // However the saves end: a failed check must not leave the scanner running.
        const auto stopScanner = qScopeGuard([scanner] {
            ::kill(scanner, SIGKILL);
            ::waitpid(scanner, nullptr, 0);
        });
        // Whether a save finds the file free between two scans within its wait is the machine's
        // timing: mostly it does, on a loaded one now and then not (saveWaitsForAShortScan shows
        // the wait). Either way it must say what happened and lose nothing.
        for (int n = 0; n < 40; ++n) {
            Event event(2024, 11, 1 + n % 28, QStringLiteral("during %1").arg(n), 10, n);
            event.addNotify(n);
            const DiagnosticCapture capture;
            const int result = event.save();
            if (result == 0) {
                saved.insert(event.key(), event.encode());
                continue;
            }
            QCOMPARE(result, -1);
            QCOMPARE(event.key(), 0);
            QVERIFY2(capture.text().contains(gdbm_strerror(GDBM_CANT_BE_WRITER)), capture.text().constData());
        }
    }

    bool ok = false;
    const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile(), &ok);
    QVERIFY(ok);
    const Bookkeeping bookkeeping = bookkeepingOf(records);
    QCOMPARE(bookkeeping.liveIds.size(), 20 + saved.size());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        QCOMPARE(records.value(idKeyBytes(it.key())), it.value());
    // And the program's own fresh scan sees them all.
    const QList<int> scanned = storedIds();
    QCOMPARE(scanned.size(), 20 + saved.size());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        QVERIFY(scanned.contains(it.key()));
}

void TestTwoCopies::saveWaitsForAShortScan()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t scanner = startScanner(300, 1, ready[1]);
    ::close(ready[1]);
    QVERIFY(waitReady(ready[0]));

    Event event(2024, 10, 27, QStringLiteral("Waited"), 9, 0);
    QCOMPARE(event.save(), 0);
    int status = 0;
    QCOMPARE(::waitpid(scanner, &status, 0), scanner);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(rawRecords(run.eventFile()).value(idKeyBytes(event.key())), event.encode());
}

void TestTwoCopies::saveGivesUpOnAScanThatStays()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    Event first(2024, 10, 26, QStringLiteral("First"), 9, 0);
    QCOMPARE(first.save(), 0);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t scanner = startScanner(5000, 1, ready[1]);
    ::close(ready[1]);
    QVERIFY(waitReady(ready[0]));
    const QByteArray before = snapshot(run.eventFile());

    {
        DiagnosticCapture capture;
        Event event(2024, 10, 27, QStringLiteral("Refused"), 9, 0);
        QCOMPARE(event.save(), -1);
        QCOMPARE(event.key(), 0);
        QVERIFY2(capture.text().startsWith("gdbm_open failed for file "), capture.text().constData());
        QVERIFY2(capture.text().contains(gdbm_strerror(GDBM_CANT_BE_WRITER)), capture.text().constData());
    }
    ::kill(scanner, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(scanner, &status, 0), scanner);
    QCOMPARE(snapshot(run.eventFile()), before);
}

QTEST_MAIN(TestTwoCopies)
#include "tst_twocopies.moc"
