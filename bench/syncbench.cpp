// Sync cost at 10,000 events: the first pass into an empty folder, a pass with nothing changed, a pass that takes
// 100 changed items, and one that deletes the events of 2,000 items gone from the folder.
#include "eventstorefixture.h"

#include "events/event.h"
#include "store/store.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncpass.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures runSyncPass between a generated event store and a folder of .ics items. Each case has
// freshStoreAndFolder point the store at a writable copy, brings store and folder to the state it
// needs, and then times passInto. The summary of every timed pass is checked, so a pass that did
// other work than the case names is reported as an error instead of a time. The store in use is
// shared state, so a pass works on whichever copy was pointed at last.
constexpr int ChangedItems = 100;
constexpr int GoneItems = 2000;

// Built on the first call and kept until the program exits, so the cases share one fixture.
EventStoreFixture &fixture()
{
    // The stores are shared with the other cases through the cache directory, when there is one.
    static EventStoreFixture shared(qEnvironmentVariable("VELMORIN_BENCH_CACHE"));
    return shared;
}

SyncSummary passInto(const QString &folder)
{
    SyncRequest request;
    request.folder = QFile::encodeName(folder);
    request.now = EventStoreFixture::benchMoment();
    return runSyncPass(request);
}

// A writable copy of the store of count events, the store pointed at it, and an empty folder.
bool freshStoreAndFolder(int count, QTemporaryDir &work, QString &folder)
{
    const QString copy = fixture().writableCopy(count);
    if (copy.isEmpty())
        return false;
    pointStoreAt(copy);
    // The entry count serves as a fresh name: an empty work directory counts "." and "..", giving
    // folder-2, and the next call gives folder-3. This holds as long as nothing is removed from
    // work between calls.
    folder = work.filePath(QStringLiteral("folder-%1").arg(QDir(work.path()).count()));
    // The mode mkdir gives depends on the umask, so owner-only access is set explicitly.
    return QDir().mkdir(folder) &&
           QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void BM_SyncFirstPass(benchmark::State &state)
{
    QTemporaryDir work;
    for (auto _ : state) {
        state.PauseTiming();
        QString folder;
        if (!freshStoreAndFolder(int(state.range(0)), work, folder)) {
            state.SkipWithError("the store could not be copied");
            // SkipWithError only marks the case as failed; the break is what leaves the loop.
            break;
        }
        state.ResumeTiming();
        const SyncSummary summary = passInto(folder);
        if (!summary.error.isEmpty() || summary.written != state.range(0)) {
            state.SkipWithError("the first pass failed");
            break;
        }
    }
    dbResetForTests();
}

void BM_SyncNothingChanged(benchmark::State &state)
{
    QTemporaryDir work;
    QString folder;
    // This untimed pass brings the folder in step with the store, so the passes in the loop start
    // with nothing to carry over.
    if (!freshStoreAndFolder(int(state.range(0)), work, folder) || !passInto(folder).error.isEmpty()) {
        state.SkipWithError("the first pass failed");
        return;
    }
    for (auto _ : state) {
        const SyncSummary summary = passInto(folder);
        if (!summary.error.isEmpty() || summary.written + summary.read != 0) {
            state.SkipWithError("the pass found changes");
            break;
        }
    }
    dbResetForTests();
}

void BM_SyncHundredChanged(benchmark::State &state)
{
    QTemporaryDir work;
    QString folder;
    if (!freshStoreAndFolder(int(state.range(0)), work, folder) || !passInto(folder).error.isEmpty()) {
        state.SkipWithError("the first pass failed");
        return;
    }
    // Sorted and listed once, so every round edits the same first 100 files.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Another machine's edit of 100 items: a new text, written by replacing each file.
        ++round;
        for (int n = 0; n < ChangedItems && n < names.size(); ++n) {
            const QString path = folder + QLatin1Char('/') + names.at(n);
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                break;
            QByteArray bytes = in.readAll();
            in.close();
            // The round number keeps each round's text new: in round 1 "SUMMARY:x" becomes
            // "SUMMARY:r1 x". An item without the property is written back unchanged.
            const qsizetype at = bytes.indexOf("SUMMARY:");
            if (at >= 0)
                bytes.insert(at + 8, "r" + QByteArray::number(round) + ' ');
            QFile::remove(path);
            // Going out of scope closes and flushes the file, so the edits are complete before the
            // timed pass reads the folder.
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
        }
        state.ResumeTiming();
        const SyncSummary summary = passInto(folder);
        if (!summary.error.isEmpty() || summary.read == 0) {
            state.SkipWithError("the pass took no changes");
            break;
        }
    }
    dbResetForTests();
}

void BM_SyncThousandsGone(benchmark::State &state)
{
    QTemporaryDir work;
    for (auto _ : state) {
        state.PauseTiming();
        // Another machine deleted 2,000 events: their items are gone from the folder.
        QString folder;
        // The timed pass deletes events from the store, so each iteration needs a new copy and its
        // own first pass.
        if (!freshStoreAndFolder(int(state.range(0)), work, folder) || !passInto(folder).error.isEmpty()) {
            state.SkipWithError("the first pass failed");
            break;
        }
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
        for (int n = 0; n < GoneItems && n < names.size(); ++n)
            QFile::remove(folder + QLatin1Char('/') + names.at(n));
        state.ResumeTiming();
        const SyncSummary summary = passInto(folder);
        // The count must match exactly, so a store of fewer than 2,000 events would end here with
        // an error.
        if (!summary.error.isEmpty() || summary.removed != GoneItems) {
            state.SkipWithError("the pass did not delete the events");
            break;
        }
    }
    dbResetForTests();
}

} // namespace

BENCHMARK(BM_SyncFirstPass)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SyncNothingChanged)->Arg(10000)->Unit(benchmark::kMillisecond);
// A fixed count limits the untimed preparation too, which the library would not see when choosing
// a count from the measured time.
BENCHMARK(BM_SyncHundredChanged)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SyncThousandsGone)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
