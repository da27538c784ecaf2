// A copy of the program killed in the middle of its saves and deletes, fifty times over with
// SIGKILL at random moments and ten times by its file-size limit at the first write that grows a
// file: each time the file still opens and reads through, holds every event whose save had
// returned, and its free list and highest id agree with its records, so that no id is handed out
// twice afterwards. And killed fifty times in the middle of changes: the changed event is there
// in its old or its new form, never missing, never twice. And killed fifty times in the middle of
// batches of saves: every event stored before is readable without a repair, and the batch under
// way is there whole or not at all.
#include "reliabilityfixture.h"

#include "events/storedevents.h"
#include "store/diagnostics.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <functional>
#include <memory>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The event a serial number stands for: parent and child make the same one.
Event numbered(int serial)
{
    Event event(2024, 1 + serial % 12, 1 + serial % 28, QStringLiteral("serial %1").arg(serial), serial % 24,
                serial % 60);
    event.addNotify(serial % 90);
    return event;
}

void report(int fd, char what, int id, int serial)
{
    char line[64];
    const int size = std::snprintf(line, sizeof line, "%c %d %d\n", what, id, serial);
    // The parent counts on a report being whole before the next store call starts.
    if (size <= 0 || ::write(fd, line, static_cast<size_t>(size)) != size)
        ::_exit(3);
}

// The child: saves a new event, and every third turn deletes the oldest of its own, until it is
// killed. "S id serial" follows a save that returned 0, "d id" comes before a delete and "D id"
// after one that returned 0.
[[noreturn]] void saveAndDeleteForever(int fd, int firstSerial)
{
    const DiagnosticCapture quiet;
    QList<std::pair<int, int>> own; // id, serial
    for (int serial = firstSerial;; ++serial) {
        Event event = numbered(serial);
        if (event.save() == 0) {
            report(fd, 'S', event.key(), serial);
            own.append({event.key(), serial});
        }
        if (serial % 3 == 0 && !own.isEmpty()) {
            const auto [id, oldSerial] = own.takeFirst();
            Event stored(id, numbered(oldSerial).encode());
            report(fd, 'd', id, oldSerial);
            if (dbDelete(stored) == 0)
                report(fd, 'D', id, oldSerial);
        }
    }
}

// The child: changes the stored event id over and over, each time to the next serial, until it
// is killed. "c serial" comes before a change to serial and "C serial" after one that returned 0.
[[noreturn]] void changeForever(int fd, int id, int serial)
{
    const DiagnosticCapture quiet;
    std::unique_ptr<Event> current = loadEvent(id);
    dbClose();
    if (!current)
        ::_exit(4);
    for (;;) {
        Event next = numbered(++serial);
        report(fd, 'c', id, serial);
        if (next.replaceStored(*current) == 0) {
            report(fd, 'C', id, serial);
            *current = next;
        }
    }
}

// How many events a batch of the batch-saving child holds; the batch of a serial is serial / 1000.
constexpr int BatchSize = 150;

// The child: saves batches of new events until it is killed. "b n 0" comes before batch n and
// "B n 0" after one that returned 0.
[[noreturn]] void saveBatchesForever(int fd, int firstBatch)
{
    const DiagnosticCapture quiet;
    for (int batch = firstBatch;; ++batch) {
        std::vector<Event> events;
        for (int i = 0; i < BatchSize; ++i)
            events.push_back(numbered(batch * 1000 + i));
        std::vector<DbBatchItem> items;
        for (Event &event : events)
            items.push_back({&event, event.encode()});
        report(fd, 'b', batch, 0);
        if (dbSaveBatch(items) == 0)
            report(fd, 'B', batch, 0);
    }
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

void pause(long ms)
{
    const timespec step{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&step, nullptr);
}

// One line of a child's reports: what happened, to which id, with which serial.
struct Report
{
    QByteArray what;
    int id = 0;
    int serial = 0;
};

// Forks a child that runs child(fd), fd the write end of a pipe for its reports, lets it run
// for ms milliseconds and kills it with SIGKILL; its whole reports go to *reports. With a
// sizeLimit of 0 or more, the child's files may grow to that many bytes and the next write past
// it ends the child with SIGXFSZ, which the parent waits for instead. The test has failed when the child
// could not be started or did not die of the kill.
void runAndKill(const std::function<void(int fd)> &child, long ms, QList<Report> *reports, qint64 sizeLimit = -1)
{
    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::close(channel[0]);
        if (sizeLimit >= 0) {
            const auto limit = static_cast<rlim_t>(sizeLimit);
            const rlimit fileSize{limit, limit};
            if (::signal(SIGXFSZ, SIG_DFL) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                ::_exit(6);
        }
        child(channel[1]);
        ::_exit(5);
    }
    ::close(channel[1]);
    if (sizeLimit < 0) {
        pause(ms);
        QCOMPARE(::kill(pid, SIGKILL), 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    const int stop = sizeLimit >= 0 ? SIGXFSZ : SIGKILL;
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == stop, qPrintable(QStringLiteral("status %1").arg(status)));
    const QByteArray lines = readAll(channel[0]);
    ::close(channel[0]);
    // Each report is one write of a whole line, so a kill cuts none; the piece after the last
    // newline is empty.
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3)
            reports->append({fields[0], fields[1].toInt(), fields[2].toInt()});
    }
}

} // namespace

class TestHardKill : public QObject
{
    Q_OBJECT

private slots:
    void killedFiftyTimes_data();
    void killedFiftyTimes();
    void killedFiftyTimesWhileChanging();
    void killedFiftyTimesWhileSavingBatches();

private:
    // Checks the file against what must be in it. live: id -> serial of events known to be
    // stored; uncertain: ids whose delete had begun but not returned (they may be gone).
    void checkFile(const QString &path, const QMap<int, int> &live, const QSet<int> &uncertain);
};

void TestHardKill::checkFile(const QString &path, const QMap<int, int> &live, const QSet<int> &uncertain)
{
    bool ok = false;
    const QMap<QByteArray, QByteArray> records = rawRecords(path, &ok);
    QVERIFY2(ok, "the file does not open or cannot be read through");
    const Bookkeeping bookkeeping = bookkeepingOf(records);
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        if (uncertain.contains(it.key()) && !records.contains(idKeyBytes(it.key())))
            continue;
        QVERIFY2(records.value(idKeyBytes(it.key()), "(missing)") == numbered(it.value()).encode(),
                 qPrintable(QStringLiteral("record %1").arg(it.key())));
    }
    for (qint32 id : bookkeeping.liveIds) {
        QVERIFY2(!bookkeeping.freeIds.contains(id), qPrintable(QStringLiteral("live id %1 is free").arg(id)));
        QVERIFY2(id <= bookkeeping.maxUsed, qPrintable(QStringLiteral("live id %1 above the highest").arg(id)));
    }
    const QSet<qint32> distinct(bookkeeping.freeIds.cbegin(), bookkeeping.freeIds.cend());
    QCOMPARE(distinct.size(), bookkeeping.freeIds.size());
}

void TestHardKill::killedFiftyTimes_data()
{
    QTest::addColumn<bool>("whereAFileGrows");
    QTest::addColumn<int>("rounds");
    QTest::newRow("SIGKILL at random moments") << false << 50;
    // The kill lands inside GDBM's update of the file: a write that grows the file is where
    // GDBM has begun its update and its header does not yet say so. A round takes the saves
    // that fill the room the last one made, each synced to disk: fewer rounds.
    QTest::newRow("SIGXFSZ where a file grows") << true << 10;
}

void TestHardKill::killedFiftyTimes()
{
    QFETCH(bool, whereAFileGrows);
    QFETCH(int, rounds);
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QRandomGenerator random(4242);
    QMap<int, int> live;
    int serial = 0;

    for (int round = 0; round < rounds; ++round) {
        const int firstSerial = (round + 1) * 100000;
        QList<Report> reports;
        // A byte past the file's present end may be written.
        const qint64 sizeLimit = whereAFileGrows ? QFileInfo(run.eventFile()).size() + 1 : -1;
        runAndKill([firstSerial](int fd) { saveAndDeleteForever(fd, firstSerial); }, random.bounded(2, 40), &reports,
                   sizeLimit);
        if (QTest::currentTestFailed())
            return;

        QSet<int> uncertain;
        for (const Report &entry : std::as_const(reports)) {
            switch (entry.what.at(0)) {
            case 'S':
                QVERIFY2(!live.contains(entry.id), qPrintable(QStringLiteral("id %1 handed out twice").arg(entry.id)));
                live.insert(entry.id, entry.serial);
                break;
            case 'd':
                uncertain.insert(entry.id);
                break;
            case 'D':
                uncertain.remove(entry.id);
                live.remove(entry.id);
                break;
            }
        }
        checkFile(run.eventFile(), live, uncertain);
        if (QTest::currentTestFailed())
            return;
        // A save killed after its record was written but before it returned leaves a whole
        // event that nobody was told of; it is stored all the same, and its id is taken.
        const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile());
        for (int id : std::as_const(uncertain)) {
            if (!records.contains(idKeyBytes(id)))
                live.remove(id);
        }
        for (qint32 id : bookkeepingOf(records).liveIds) {
            if (live.contains(id))
                continue;
            const QByteArray value = records.value(idKeyBytes(id));
            const int unreported = Event(id, value).comment().mid(7).toInt();
            QVERIFY2(value == numbered(unreported).encode(),
                     qPrintable(QStringLiteral("record %1 is damaged").arg(id)));
            live.insert(id, unreported);
        }

        // This copy saves next: its id must be one no stored event holds.
        Event next = numbered(++serial);
        QCOMPARE(next.save(), 0);
        QVERIFY2(!live.contains(next.key()), qPrintable(QStringLiteral("id %1 handed out twice").arg(next.key())));
        live.insert(next.key(), serial);
    }
    checkFile(run.eventFile(), live, {});
    QCOMPARE(bookkeepingOf(rawRecords(run.eventFile())).liveIds.size(), live.size());
}

void TestHardKill::killedFiftyTimesWhileChanging()
{
    StoreRun run;
    QVERIFY(run.isValid());
    Event neighbour = numbered(1);
    Event changed = numbered(2);
    QCOMPARE(neighbour.save(), 0);
    QCOMPARE(changed.save(), 0);
    // A free id, so that a change that took one would show.
    QCOMPARE(dbDelete(neighbour), 0);
    const int id = changed.key();
    const QMap<QByteArray, QByteArray> start = rawRecords(run.eventFile());
    QRandomGenerator random(1717);
    int serial = 2;

    for (int round = 0; round < 50; ++round) {
        QList<Report> reports;
        runAndKill([id, serial](int fd) { changeForever(fd, id, serial); }, random.bounded(2, 40), &reports);
        if (QTest::currentTestFailed())
            return;

        // The last change that returned, and the one under way when the kill came.
        int pending = 0;
        for (const Report &entry : std::as_const(reports)) {
            if (entry.what == "c")
                pending = entry.serial;
            else if (entry.what == "C")
                serial = entry.serial;
        }
        bool ok = false;
        const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile(), &ok);
        QVERIFY2(ok, "the file does not open or cannot be read through");
        const QByteArray now = records.value(idKeyBytes(id), "(missing)");
        if (pending != 0 && now == numbered(pending).encode())
            serial = pending;
        QVERIFY2(now == numbered(serial).encode(),
                 qPrintable(QStringLiteral("round %1: serial %2 or %3 expected").arg(round).arg(serial).arg(pending)));
        // Nothing else has changed: one event, the same free list and highest id.
        QMap<QByteArray, QByteArray> others = records;
        others.remove(idKeyBytes(id));
        QMap<QByteArray, QByteArray> startOthers = start;
        startOthers.remove(idKeyBytes(id));
        QCOMPARE(others, startOthers);
    }
}

void TestHardKill::killedFiftyTimesWhileSavingBatches()
{
    StoreRun run;
    QVERIFY(run.isValid());
    Event first = numbered(1);
    QCOMPARE(first.save(), 0);
    QSet<int> landed{0}; // batches stored whole; 0 stands for the first event
    QRandomGenerator random(2929);
    const QDir directory = QFileInfo(run.eventFile()).dir();

    for (int round = 0; round < 50; ++round) {
        const int firstBatch = (round + 1) * 100;
        QList<Report> reports;
        runAndKill([firstBatch](int fd) { saveBatchesForever(fd, firstBatch); }, random.bounded(2, 60), &reports);
        if (QTest::currentTestFailed())
            return;
        QSet<int> returned;
        for (const Report &entry : std::as_const(reports)) {
            if (entry.what == "B")
                returned.insert(entry.id);
        }

        // Opens and reads through without a repair; the events of each batch all or none.
        bool ok = false;
        const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile(), &ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("round %1: the file does not read through").arg(round)));
        QMap<int, int> perBatch;
        for (qint32 id : bookkeepingOf(records).liveIds) {
            const QByteArray value = records.value(idKeyBytes(id));
            const int serial = Event(id, value).comment().mid(7).toInt();
            QVERIFY2(value == numbered(serial).encode(), qPrintable(QStringLiteral("record %1 is damaged").arg(id)));
            ++perBatch[serial / 1000];
        }
        for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it) {
            QVERIFY2(
                it.key() == 0 || it.value() == BatchSize,
                qPrintable(
                    QStringLiteral("round %1: batch %2 holds %3 events").arg(round).arg(it.key()).arg(it.value())));
            landed.insert(it.key());
        }
        for (int batch : std::as_const(landed))
            QVERIFY2(perBatch.contains(batch), qPrintable(QStringLiteral("batch %1 is lost").arg(batch)));
        for (int batch : std::as_const(returned))
            QVERIFY2(perBatch.contains(batch), qPrintable(QStringLiteral("batch %1 returned, not stored").arg(batch)));
        if (QTest::currentTestFailed())
            return;

        // The next batch removes what the killed one left beside the file.
        Event next = numbered(round + 1);
        std::vector<DbBatchItem> one{{&next, next.encode()}};
        QCOMPARE(dbSaveBatch(one), 0);
        QCOMPARE(directory.entryList({QStringLiteral("Event.gdbm.new-*")}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(dbDelete(next), 0);
    }
    QVERIFY2(landed.size() > 5, "hardly a batch landed: the kills came too early to test anything");
}

QTEST_MAIN(TestHardKill)
#include "tst_hardkill.moc"
