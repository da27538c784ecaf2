// Import cost: 1,000 new events from an iCalendar file into a store of 10,000, saved in one batch.
#include "eventstorefixture.h"

#include "events/event.h"
#include "icalendar/calendarexport.h"
#include "icalendar/eventtransfer.h"
#include "store/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int importedEvents = 1000;

// An import file of events unlike the store's: another seed.
bool writeImportFile(const QString &path)
{
    std::mt19937 random(14);
    std::vector<Event> events;
    for (int i = 0; i < importedEvents; ++i)
        events.push_back(*generatedEvent(random, EventStoreFixture::benchMoment().date().year()));
    QFile file(path);
    const QByteArray text = exportCalendar(events, EventStoreFixture::benchMoment()).text;
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void BM_ImportIntoStore(benchmark::State &state)
{
    // The stores are shared with the other cases through the cache directory, when there is one.
    static EventStoreFixture fixture(qEnvironmentVariable("VELMORIN_BENCH_CACHE"));
    const QString source = fixture.directoryFor(static_cast<int>(state.range(0)));
    QTemporaryDir work;
    const QString calendar = work.filePath(QStringLiteral("import.ics"));
    if (source.isEmpty() || !writeImportFile(calendar)) {
        state.SkipWithError("the store or the import file could not be written");
        return;
    }
    const QString target = work.filePath(QStringLiteral("Event.gdbm"));
    for (auto _ : state) {
        state.PauseTiming();
        dbResetForTests();
        QFile::remove(target);
        QFile::copy(source + QStringLiteral("/Event.gdbm"), target);
        dbSetDirectory(work.path());
        state.ResumeTiming();
        const TransferReport report = importEventFile(calendar);
        if (report.status != 0) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    dbResetForTests();
}

} // namespace

BENCHMARK(BM_ImportIntoStore)->Arg(10000)->Unit(benchmark::kMillisecond);
