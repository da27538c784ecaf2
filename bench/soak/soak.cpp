// The soak run: the reminder schedule driven minute by minute through a long simulated stretch,
// with hourly changes to the store, checked against notices worked out independently.
//
//   velmorin-soak [days [events]]      400 days and 10,000 events unless given
//
// The simulated clock starts on Monday 6 January 2025 in Europe/Berlin, so the run crosses both
// changes of summer time. Every minute the schedule ticks as the main window's timer makes it
// tick; at the day change the store's safety copy is kept as the main window keeps it. Every
// hour, half a minute after the tick, one event is changed, one deleted and one added, each the
// way the event editor does it. Every notice the schedule hands out is tallied; when an event
// leaves the store or changes, its notices over the time it was stored are worked out from its
// own rule and tallied the same way, so that the two tallies of each day agree exactly when
// every notice came once. The heap in use and the resident size are taken at the end of every
// simulated day. Exit status 0 when the tallies agree and the heap after the first week never
// grew past its size at the end of that week by more than the allowance below (where the
// allocator gives figures; a sanitizer's does not).
#include "../eventstorefixture.h"
#include "../residentmemory.h"

#include "dates/clock.h"
#include "events/event.h"
#include "events/reminderschedule.h"
#include "store/eventfile.h"
#include "store/safetycopy.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// How much the heap may stand above its size at the end of the first week: the due list's
// length follows the calendar (a week with more monthly and yearly occurrences holds more
// entries), and the allocator keeps some free blocks of its own.
constexpr double HeapAllowance = 0.05;

// A 64-bit mix (SplitMix64's finaliser), so that sums of the values of two different sets of
// notices differ unless the sets are equal, as near as makes no difference.
quint64 mixed(quint64 value)
{
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// One simulated day's notices, as a multiset: how many, and two sums over their mixed values.
struct Tally
{
    qint64 count = 0;
    quint64 sum = 0;
    quint64 squares = 0;

    void add(int key, qint64 occurrenceDay, qint64 dueMSecs)
    {
        const quint64 value = mixed(mixed(mixed(static_cast<quint64>(key)) ^ static_cast<quint64>(occurrenceDay)) ^
                                    static_cast<quint64>(dueMSecs));
        ++count;
        sum += value;
        squares += value * mixed(value);
    }
    bool operator==(const Tally &other) const
    {
        return count == other.count && sum == other.sum && squares == other.squares;
    }
};

// The heap in use and the resident size, in bytes.
struct Memory
{
    qint64 heap = 0;
    qint64 resident = 0;
};

Memory memoryNow()
{
    const struct mallinfo2 info = mallinfo2();
    Memory memory;
    memory.heap = static_cast<qint64>(info.uordblks + info.hblkhd);
    memory.resident = residentBytes();
    return memory;
}

double mebibytes(qint64 bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

class Soak
{
public:
    Soak(int days, int events) : days_(days), events_(events) {}

    // Builds the store, runs the days and prints the figures; the exit status.
    int run();

private:
    struct Stored
    {
        std::unique_ptr<Event> event;
        qint64 since; // when it took its present form, in ms since the epoch
    };

    bool fillStore();
    void tick(qint64 nowMSecs);
    bool changeHourly();
    // Tallies the notices of the stored event key that fall due in [from, until) within the run.
    void expect(int key, const Event &event, qint64 from, qint64 until);
    int pickStored();
    qint64 dayOf(qint64 msecs) const { return start_.date().daysTo(QDateTime::fromMSecsSinceEpoch(msecs).date()); }
    Tally &tallyOf(std::vector<Tally> &tallies, qint64 day);

    const int days_;
    const int events_;
    std::mt19937 random_{20250106};
    QDateTime now_;
    QDateTime start_;
    qint64 startMSecs_ = 0;
    qint64 endMSecs_ = 0;
    ReminderSchedule schedule_;
    std::unordered_map<int, Stored> stored_;
    std::vector<int> keys_; // the keys of stored_, to pick from
    std::vector<Tally> expected_;
    std::vector<Tally> shown_;
    qint64 latestMSecs_ = 0; // the most a notice came after its moment
    int changes_ = 0;
    int deletions_ = 0;
    int additions_ = 0;
    int storeFailures_ = 0;
    int copies_ = 0;
    int copyFailures_ = 0;
};

Tally &Soak::tallyOf(std::vector<Tally> &tallies, qint64 day)
{
    const size_t index = static_cast<size_t>(qMax<qint64>(day, 0));
    if (tallies.size() <= index)
        tallies.resize(index + 1);
    return tallies[index];
}

bool Soak::fillStore()
{
    std::vector<std::unique_ptr<Event>> events;
    std::vector<DbBatchItem> batch;
    for (int n = 0; n < events_; ++n) {
        events.push_back(generatedEvent(random_, start_.date().year()));
        batch.push_back({events.back().get(), events.back()->encode()});
    }
    if (dbSaveBatch(batch) != 0)
        return false;
    for (std::unique_ptr<Event> &event : events) {
        const int key = event->key();
        keys_.push_back(key);
        stored_.emplace(key, Stored{std::move(event), startMSecs_});
    }
    return true;
}

void Soak::expect(int key, const Event &event, qint64 from, qint64 until)
{
    from = qMax(from, startMSecs_);
    until = qMin(until, endMSecs_);
    if (from >= until)
        return;
    // A notice comes at most a week before its occurrence.
    const QDate last = QDateTime::fromMSecsSinceEpoch(until).date().addDays(8);
    Event walked = event;
    for (QDate date = QDateTime::fromMSecsSinceEpoch(from).date(); date <= last; date = date.addDays(1)) {
        if (!walked.occursOn(date.year(), date.month(), date.day(), date.dayOfWeek() % 7))
            continue;
        for (const QDateTime &due : walked.noticeTimes(date)) {
            const qint64 at = due.toMSecsSinceEpoch();
            if (due.isValid() && at >= from && at < until)
                tallyOf(expected_, dayOf(at)).add(key, date.toJulianDay(), at);
        }
    }
}

void Soak::tick(qint64 nowMSecs)
{
    now_ = QDateTime::fromMSecsSinceEpoch(nowMSecs);
    const QDateTime dayEnd = schedule_.dayEnd();
    schedule_.tick(now_, [&](DueEntry &entry) {
        const qint64 due = entry.dueMSecs();
        latestMSecs_ = qMax(latestMSecs_, nowMSecs - due);
        tallyOf(shown_, dayOf(due)).add(entry.event().key(), entry.event().dateTime().date().toJulianDay(), due);
    });
    if (schedule_.dayEnd() != dayEnd) {
        const int copied = keepSafetyCopy(EventClass, now_, SafetyCopyMoment::DayChange);
        copies_ += copied == 0;
        copyFailures_ += copied < 0;
    }
}

int Soak::pickStored()
{
    const size_t index = std::uniform_int_distribution<size_t>(0, keys_.size() - 1)(random_);
    return keys_[index];
}

bool Soak::changeHourly()
{
    const qint64 now = now_.toMSecsSinceEpoch();
    const int year = now_.date().year();
    if (keys_.size() < 2)
        return true;

    // A change, as the editor makes it: the new form in the old one's place, the old form's
    // reminders withdrawn, the new form's scheduled from now.
    {
        const int key = pickStored();
        Stored &old = stored_.at(key);
        std::unique_ptr<Event> fresh = generatedEvent(random_, year);
        if (fresh->replaceStored(*old.event) != 0)
            return false;
        schedule_.removeDue(*old.event);
        schedule_.schedule(fresh.get(), true);
        expect(key, *old.event, old.since, now);
        old = Stored{std::move(fresh), now};
        ++changes_;
    }
    // A deletion: reminders withdrawn first, then the record.
    {
        const int key = pickStored();
        Stored &old = stored_.at(key);
        schedule_.removeDue(*old.event);
        if (dbDeleteIfUnchanged(*old.event) != 0)
            return false;
        expect(key, *old.event, old.since, now);
        stored_.erase(key);
        for (int &held : keys_) {
            if (held == key) {
                held = keys_.back();
                keys_.pop_back();
                break;
            }
        }
        ++deletions_;
    }
    // A new event, so that the store keeps its size.
    {
        std::unique_ptr<Event> fresh = generatedEvent(random_, year);
        if (fresh->save() != 0)
            return false;
        schedule_.schedule(fresh.get(), true);
        const int key = fresh->key();
        keys_.push_back(key);
        stored_.emplace(key, Stored{std::move(fresh), now});
        ++additions_;
    }
    return true;
}

int Soak::run()
{
    QTemporaryDir directory(
        qEnvironmentVariable("VELMORIN_SOAK_DIR", QDir(QStringLiteral("/dev/shm")).exists()
                                                      ? QStringLiteral("/dev/shm/velmorin-soak-XXXXXX")
                                                      : QDir::tempPath() + QStringLiteral("/velmorin-soak-XXXXXX")));
    if (!directory.isValid() || dbSetDirectory(directory.path()) != 0 || dbCreate(EventClass) < 0) {
        std::fprintf(stderr, "soak: no store could be made\n");
        return 2;
    }
    start_ = QDateTime(QDate(2025, 1, 6), QTime(8, 0, 0, 5));
    startMSecs_ = start_.toMSecsSinceEpoch();
    const qint64 minutes = qint64(days_) * 1440;
    endMSecs_ = startMSecs_ + minutes * 60000;
    now_ = start_;
    setClockSource([this] { return now_; });

    QElapsedTimer wall;
    wall.start();
    if (!fillStore()) {
        std::fprintf(stderr, "soak: the events could not be stored\n");
        return 2;
    }
    const qint64 fillMs = wall.restart();
    schedule_.start(now_);

    Memory week;
    Memory highest;
    Memory end;
    int fewestDue = INT_MAX;
    int mostDue = 0;
    qint64 day = 0;
    for (qint64 minute = 1; minute <= minutes; ++minute) {
        const qint64 nowMSecs = startMSecs_ + minute * 60000;
        tick(nowMSecs);
        const int due = schedule_.dueList().size();
        fewestDue = qMin(fewestDue, due);
        mostDue = qMax(mostDue, due);
        if (minute % 60 == 30) {
            now_ = QDateTime::fromMSecsSinceEpoch(nowMSecs + 25000);
            if (!changeHourly())
                ++storeFailures_;
        }
        const qint64 today = dayOf(nowMSecs);
        if (today != day) {
            day = today;
            const Memory memory = memoryNow();
            if (day == 7)
                week = memory;
            if (day > 7) {
                highest.heap = qMax(highest.heap, memory.heap);
                highest.resident = qMax(highest.resident, memory.resident);
            }
            if (day % 50 == 0)
                std::fprintf(stderr, "soak: day %lld, heap %.1f MiB, resident %.1f MiB, %d due\n",
                             static_cast<long long>(day), mebibytes(memory.heap), mebibytes(memory.resident), due);
        }
    }
    end = memoryNow();
    const qint64 runMs = wall.elapsed();

    // The forms still stored have been so up to the end.
    for (const auto &[key, stored] : stored_)
        expect(key, *stored.event, stored.since, endMSecs_);

    qint64 expectedCount = 0;
    qint64 shownCount = 0;
    int daysApart = 0;
    const size_t tallied = qMax(expected_.size(), shown_.size());
    expected_.resize(tallied);
    shown_.resize(tallied);
    for (size_t index = 0; index < tallied; ++index) {
        expectedCount += expected_[index].count;
        shownCount += shown_[index].count;
        if (!(expected_[index] == shown_[index])) {
            if (++daysApart <= 10)
                std::fprintf(stderr, "soak: day %zu: %lld notices expected, %lld shown\n", index,
                             static_cast<long long>(expected_[index].count),
                             static_cast<long long>(shown_[index].count));
        }
    }
    const bool once = daysApart == 0 && storeFailures_ == 0;
    // A sanitizer's allocator gives glibc's counters no figures: then the heap is not judged.
    const bool measured = days_ > 7 && week.heap > 0;
    const bool bounded = !measured || highest.heap <= week.heap * (1.0 + HeapAllowance);

    std::printf("simulated days                 %d (%lld minute ticks), from %s, Europe/Berlin\n", days_,
                static_cast<long long>(minutes), qPrintable(start_.toString(Qt::ISODate)));
    std::printf("events stored                  %d at the start, %zu at the end\n", events_, stored_.size());
    std::printf("hourly changes                 %d changed, %d deleted, %d added (%d failed)\n", changes_, deletions_,
                additions_, storeFailures_);
    std::printf("notices                        %lld expected, %lld shown, %d days differ\n",
                static_cast<long long>(expectedCount), static_cast<long long>(shownCount), daysApart);
    std::printf("latest notice                  %.3f s after its moment\n", static_cast<double>(latestMSecs_) / 1000.0);
    std::printf("pending reminders              %d to %d\n", fewestDue == INT_MAX ? 0 : fewestDue, mostDue);
    std::printf("safety copies                  %d made, %d failed\n", copies_, copyFailures_);
    std::printf("heap in use                    %.2f MiB after the first week, at most %.2f MiB after it, %.2f MiB "
                "at the end\n",
                mebibytes(week.heap), mebibytes(highest.heap), mebibytes(end.heap));
    std::printf("resident size                  %.1f MiB after the first week, at most %.1f MiB after it, %.1f MiB "
                "at the end\n",
                mebibytes(week.resident), mebibytes(highest.resident), mebibytes(end.resident));
    std::printf("wall time                      %.1f s to store the events, %.1f s to run the days\n",
                static_cast<double>(fillMs) / 1000.0, static_cast<double>(runMs) / 1000.0);
    std::printf("every notice once              %s\n", once ? "yes" : "NO");
    std::printf("memory bounded after a week    %s\n", !measured ? "not measured" : bounded ? "yes" : "NO");
    setClockSource({});
    dbResetForTests();
    return once && bounded ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    // Before anything asks for a local time.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const int days = argc > 1 ? std::atoi(argv[1]) : 400;
    const int events = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (days < 1 || events < 2) {
        std::fprintf(stderr, "usage: velmorin-soak [days [events]]  (days >= 1, events >= 2)\n");
        return 2;
    }
    return Soak(days, events).run();
}
