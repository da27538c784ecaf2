// Import cost: 1,000 new events from an iCalendar file into a store of 10,000, saved in one batch.
#include "eventstorefixture.h"

#include "events/event.h"
#include "icalendar/calendarexport.h"
#include "icalendar/calendarimport.h"
#include "icalendar/eventtransfer.h"
#include "store/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int ImportedEvents = 1000;

// An import file of events unlike the store's: another seed.
bool writeImportFile(const QString &path)
{
    std::mt19937 random(14);
    std::vector<Event> events;
    for (int i = 0; i < ImportedEvents; ++i)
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

// Reading rules whose occurrences are rare or none, the costliest searches the import makes:
// each is bounded to a few milliseconds at most (without the bound, hours for the first).
void BM_ReadCostlyRules(benchmark::State &state)
{
    const QByteArray rules[] = {
        "FREQ=SECONDLY;COUNT=2;BYMONTH=2;BYMONTHDAY=29", "FREQ=MINUTELY;COUNT=2;BYSECOND=1,2,3;BYMONTH=3",
        "FREQ=HOURLY;COUNT=3;BYDAY=-1SU;BYMONTH=2",      "FREQ=DAILY;COUNT=2;BYMONTH=2;BYMONTHDAY=29",
        "FREQ=MONTHLY;COUNT=2;BYDAY=5FR;BYMONTH=2",      "FREQ=YEARLY;COUNT=2;BYDAY=5MO;BYMONTH=2",
        "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30",
    };
    QByteArray file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    int count = 0;
    for (const QByteArray &rule : rules) {
        file += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(++count) +
                "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240101T100000\r\nRRULE:" + rule +
                "\r\nSUMMARY:rule\r\nEND:VEVENT\r\n";
    }
    file += "END:VCALENDAR\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(readCalendar(file));
    state.counters["rules"] = count;
}

} // namespace

BENCHMARK(BM_ImportIntoStore)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCostlyRules)->Unit(benchmark::kMillisecond);
