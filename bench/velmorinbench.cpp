// The benchmarks of start-up, month paging, reminders and saving, on real event stores of
// 1,000, 10,000 and 100,000 events (VELMORIN_BENCH_SIZES=n,m replaces the sizes).
#include "eventstorefixture.h"
#include "residentmemory.h"

#include "app/remind.h"
#include "app/remindernotice.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "dates/calendarmath.h"
#include "dates/clock.h"
#include "events/duelist.h"
#include "events/event.h"
#include "events/reminderschedule.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "monthview/monthindex.h"
#include "store/store.h"
#include "support/paintcounter.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>

#include <benchmark/benchmark.h>
#include <gdbm.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

EventStoreFixture *storeFixture = nullptr;
int noticesShown = 0;

// The store sizes from VELMORIN_BENCH_SIZES ("100" or "100,500"), else 1,000, 10,000 and 100,000.
std::vector<int> storeSizes()
{
    std::vector<int> sizes;
    const QByteArray listed = qgetenv("VELMORIN_BENCH_SIZES");
    for (const QByteArray &part : listed.split(',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n >= 0)
            sizes.push_back(n);
    }
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    return sizes;
}

void everySize(benchmark::internal::Benchmark *bench)
{
    for (int n : storeSizes())
        bench->Arg(n);
}

// The same sizes and an empty store, the baseline of the resident size.
void everySizeAndEmpty(benchmark::internal::Benchmark *bench)
{
    bench->Arg(0);
    everySize(bench);
}

// Points the store at the event store of the case's size; false (and the case is skipped)
// when it could not be written.
bool useStore(benchmark::State &state)
{
    if (storeFixture->use(static_cast<int>(state.range(0))))
        return true;
    state.SkipWithError("the event store could not be written");
    return false;
}

// Collects the reminders that the start-up pass puts into the due list, with copies of their
// events, in the order in which the pass adds them.
class ReminderCollector final : public Scheduler
{
public:
    std::vector<std::pair<QDateTime, Event>> reminders;

    ReminderCollector()
    {
        start = EventStoreFixture::benchMoment();
        horizon = start.addDays(7);
        horizon.setTime(QTime(23, 59));
    }

    bool schedule(Event *event, bool) override
    {
        // A week past the horizon covers the longest notice of the generated stores; the
        // filter keeps exactly what Remind keeps.
        const QDate last = horizon.date().addDays(7);
        bool queued = false;
        for (QDate date = start.date(); date <= last; date = date.addDays(1)) {
            if (!event->occursOn(date.year(), date.month(), date.day(), sundayFirstWeekday(date)))
                continue;
            for (const QDateTime &due : event->noticeTimes(date)) {
                if (due.isValid() && due >= start && due < horizon) {
                    reminders.emplace_back(due, *event);
                    queued = true;
                }
            }
        }
        return queued;
    }
    void removeDue(int) override {}
    void removeDue(const Event &) override {}

private:
    QDateTime start;
    QDateTime horizon;
};

// The floor: every record of the file read with GDBM and nothing else.
void BM_RawScan(benchmark::State &state)
{
    const QString directory = storeFixture->directoryFor(static_cast<int>(state.range(0)));
    if (directory.isEmpty()) {
        state.SkipWithError("the event store could not be written");
        return;
    }
    QByteArray path = QFile::encodeName(directory + QStringLiteral("/Event.gdbm"));
    qint64 records = 0;
    for (auto _ : state) {
        GDBM_FILE file = gdbm_open(path.data(), 0, GDBM_READER, 0, nullptr);
        if (!file) {
            state.SkipWithError("gdbm_open failed");
            return;
        }
        records = 0;
        datum key = gdbm_firstkey(file);
        while (key.dptr) {
            datum value = gdbm_fetch(file, key);
            benchmark::DoNotOptimize(value.dptr);
            std::free(value.dptr);
            const datum next = gdbm_nextkey(file, key);
            std::free(key.dptr);
            key = next;
            ++records;
        }
        gdbm_close(file);
    }
    state.counters["records"] = static_cast<double>(records);
}

// The index of the same month again: the old index goes, a new one is built from the store.
void BM_BuildMonthIndex(benchmark::State &state)
{
    if (!useStore(state))
        return;
    const QDate month = EventStoreFixture::benchMoment().date();
    LumoCalendar calendar(month.month(), month.year());
    for (auto _ : state) {
        MonthIndex *index = buildMonthIndex(&calendar);
        benchmark::DoNotOptimize(index);
        index->setCalendar(nullptr); // the index deletes itself
    }
}

// Paging as a user pages: a click on the arrow to the next month (to the one before on the
// way back, January to December and back again, where the generated one-off events lie), the
// new month's index built from the store as the main window builds it, its events written into
// the cells and painted. Every page shows a month the cells did not show the page before.
void BM_PageToNewMonth(benchmark::State &state)
{
    if (!useStore(state))
        return;
    LumoCalendar calendar(1, EventStoreFixture::benchMoment().date().year());
    MonthIndex *index = nullptr;
    QObject::connect(&calendar, &LumoCalendar::monthChanged, &calendar, [&] {
        if (index)
            index->setCalendar(nullptr); // the index deletes itself
        index = MonthIndex::forCalendar(&calendar);
        index->markCalendar();
    });
    calendar.show();
    calendar.refresh();
    QCoreApplication::processEvents();
    PaintCounter counter;
    for (int i = 0; i < 42; ++i) {
        if (DayCell *cell = calendar.cellAt(i))
            cell->installEventFilter(&counter);
    }
    bool forward = true;
    qint64 lines = 0;
    for (auto _ : state) {
        if (calendar.month() == 12)
            forward = false;
        else if (calendar.month() == 1)
            forward = true;
        if (forward)
            calendar.rightClicked();
        else
            calendar.leftClicked();
        QCoreApplication::processEvents(); // the cells paint here
        state.PauseTiming();
        for (int day = 1; day <= calendar.daysInMonth(); ++day) {
            if (const DayList *list = index->eventsOn(day))
                lines += list->size();
        }
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["lines"] = iterations > 0 ? static_cast<double>(lines) / iterations : 0.0;
    state.counters["paints"] = iterations > 0 ? counter.paints / iterations : 0.0;
    if (counter.paints == 0)
        state.SkipWithError("the cells were not painted");
    if (index)
        index->setCalendar(nullptr);
}

// The same month again: its events written into the day cells of a shown calendar once more,
// and painted; after the first round every cell has the lines laid out already.
void BM_MarkCalendar(benchmark::State &state)
{
    if (!useStore(state))
        return;
    const QDate month = EventStoreFixture::benchMoment().date();
    LumoCalendar calendar(month.month(), month.year());
    calendar.show();
    QCoreApplication::processEvents();
    MonthIndex *index = buildMonthIndex(&calendar);
    PaintCounter counter;
    qint64 lines = 0;
    for (int i = 0; i < 42; ++i) {
        if (DayCell *cell = calendar.cellAt(i)) {
            cell->installEventFilter(&counter);
            if (const DayList *list = index->eventsOn(cell->dayOfMonth()))
                lines += list->size();
        }
    }
    for (auto _ : state) {
        index->markCalendar();
        QCoreApplication::processEvents(); // the cells paint here
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["paints"] = iterations > 0 ? counter.paints / iterations : 0.0;
    if (counter.paints == 0)
        state.SkipWithError("the cells were not painted");
    index->setCalendar(nullptr);
}

// The start-up reload pass over the week ahead, into a fresh schedule each time (made and
// destroyed outside the timing).
void BM_ReloadPass(benchmark::State &state)
{
    if (!useStore(state))
        return;
    std::unique_ptr<ReminderSchedule> schedule;
    qint64 reminders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        schedule = std::make_unique<ReminderSchedule>();
        state.ResumeTiming();
        schedule->start(EventStoreFixture::benchMoment());
        state.PauseTiming();
        reminders = schedule->dueList().size();
        schedule.reset();
        state.ResumeTiming();
    }
    state.counters["reminders"] = static_cast<double>(reminders);
}

// The due list: every reminder of the start-up pass added, then all taken out in due order.
void BM_DueList(benchmark::State &state)
{
    if (!useStore(state))
        return;
    ReminderCollector collector;
    offerStoredEvents(collector);
    {
        // The collector must see what Remind sees, or this case measures another list.
        const Remind remind;
        if (remind.dueList().size() != static_cast<int>(collector.reminders.size())) {
            state.SkipWithError("the collected reminders differ from the main window's");
            return;
        }
    }
    const QDateTime later = EventStoreFixture::benchMoment().addYears(1);
    qint64 taken = 0;
    for (auto _ : state) {
        DueList list;
        for (const auto &[due, event] : collector.reminders)
            list.add(std::make_unique<DueEntry>(due, event));
        taken = 0;
        while (const std::unique_ptr<DueEntry> entry = list.takeDue(later)) {
            benchmark::DoNotOptimize(entry.get());
            ++taken;
        }
    }
    state.counters["reminders"] = static_cast<double>(taken);
}

// A save of one new event into the store, with its sync, as the editor's "Save" does; the
// event is deleted again outside the timing, so that every save meets a store of the same size.
void BM_SaveOne(benchmark::State &state)
{
    const QString copy = storeFixture->writableCopy(static_cast<int>(state.range(0)));
    if (copy.isEmpty()) {
        state.SkipWithError("the event store could not be copied");
        return;
    }
    pointStoreAt(copy);
    const QDate day = EventStoreFixture::benchMoment().date();
    for (auto _ : state) {
        Event event(day.year(), day.month(), day.day(), QStringLiteral("dentist"), 9, 30);
        event.addNotify(60);
        if (event.save() != 0) {
            state.SkipWithError("the save failed");
            break;
        }
        state.PauseTiming();
        dbDelete(event);
        dbClose();
        state.ResumeTiming();
    }
    dbResetForTests();
    QDir(copy).removeRecursively();
}

// The main window made from the store: scan, schedule, first tick. Reports the resident size
// with the last window still alive.
void BM_RemindConstruct(benchmark::State &state)
{
    if (!useStore(state))
        return;
    std::unique_ptr<Remind> remind;
    noticesShown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        remind.reset();
        state.ResumeTiming();
        remind = std::make_unique<Remind>();
    }
    state.counters["reminders"] = remind ? remind->dueList().size() : 0;
    state.counters["rss_MiB"] = static_cast<double>(residentBytes()) / (1024.0 * 1024.0);
    // Nothing may be overdue at the fixed moment: a notice here would be a box at start-up.
    if (noticesShown != 0)
        state.SkipWithError("reminders came due at start-up");
}

} // namespace

BENCHMARK(BM_RawScan)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMonthIndex)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkCalendar)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToNewMonth)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadPass)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DueList)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOne)->Apply(everySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemindConstruct)->Apply(everySizeAndEmpty)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Before the application object: the cases need no display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication application(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("adobe"), 12, QFont::Bold));
    // A fixed moment at which nothing of the generated stores is overdue; the presenter
    // only counts, so that a notice would never wait for a user.
    setClockSource([] { return EventStoreFixture::benchMoment(); });
    setReminderPresenter([](const Event &, const QString &) { ++noticesShown; });

    EventStoreFixture fixture(qEnvironmentVariable("VELMORIN_BENCH_CACHE"));
    storeFixture = &fixture;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dbResetForTests();
    storeFixture = nullptr;
    return 0;
}
