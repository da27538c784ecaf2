// EventStoreFixture: the generated mix of events and the cached stores written from it.
#include "eventstorefixture.h"

#include "events/event.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "store/transaction.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Changes whenever the generated mix changes, so that a cached store of an older mix is
// never taken for the current one.
const QString MixVersion = QStringLiteral("mix1");

int uniform(std::mt19937 &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

QString comment(std::mt19937 &random)
{
    static const char *const words[] = {"call",   "Ann",   "dentist", "meeting", "pay",    "rent",   "water",
                                        "plants", "train", "to",      "Paris",   "review", "budget", "with",
                                        "the",    "team",  "pick",    "up",      "kids",   "gym",    "birthday"};
    const int length = uniform(random, 10, 60);
    QString text;
    while (text.size() < length) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::fromUtf8(words[uniform(random, 0, int(std::size(words)) - 1)]);
    }
    text.truncate(length);
    return text;
}

} // namespace

std::unique_ptr<Event> generatedEvent(std::mt19937 &random, int year)
{
    const int hour = uniform(random, 0, 23);
    const int minute = uniform(random, 0, 59);
    const QString text = comment(random);
    const int kind = uniform(random, 0, 9);
    std::unique_ptr<Event> event;
    if (kind < 4) {
        const QDate date = QDate(year, 1, 1).addDays(uniform(random, 0, QDate(year, 1, 1).daysInYear() - 1));
        event = std::make_unique<Event>(date.year(), date.month(), date.day(), text, hour, minute);
    } else if (kind < 6) {
        event = std::make_unique<Event>(DayName(uniform(random, 0, 6)), text, hour, minute);
    } else if (kind < 8) {
        event = std::make_unique<Event>(uniform(random, 1, 31), text, hour, minute);
    } else if (kind < 9) {
        event = std::make_unique<Event>(DayName(uniform(random, 0, 6)), uniform(random, 1, 5), text, hour, minute);
    } else {
        const int month = uniform(random, 1, 12);
        event =
            std::make_unique<Event>(month, uniform(random, 1, QDate(2000, month, 1).daysInMonth()), text, hour, minute);
    }
    const int notices = uniform(random, 1, 3);
    for (int i = 0; i < notices; ++i) {
        const int pick = uniform(random, 0, 19);
        event->addNotify(pick < 14 ? uniform(random, 0, 1439) : pick < 18 ? 1440 : 10080);
    }
    return event;
}

void pointStoreAt(const QString &directory)
{
    dbResetForTests();
    dbSetDirectory(directory);
}

EventStoreFixture::EventStoreFixture(const QString &cacheDirectory)
{
    if (cacheDirectory.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        root = temporary->path();
    } else {
        root = cacheDirectory;
        QDir().mkpath(root);
    }
    QDir().mkpath(scratchDirectory());
}

QDateTime EventStoreFixture::benchMoment()
{
    // Made once: the clock source hands it out for every schedule() of the start-up case.
    static const QDateTime moment(QDate(QDate::currentDate().year(), 10, 24), QTime(12, 0));
    return moment;
}

QString EventStoreFixture::scratchDirectory() const
{
    return root + QStringLiteral("/scratch");
}

QString EventStoreFixture::directoryFor(int count)
{
    const auto known = ready.find(count);
    if (known != ready.end())
        return known->second;
    const QString directory =
        root + QStringLiteral("/%1-%2-%3").arg(MixVersion).arg(benchMoment().date().year()).arg(count);
    // The mark is written last: a store cut short by an interrupted run is written anew.
    const QString complete = directory + QStringLiteral("/complete");
    if (!QFile::exists(complete)) {
        QDir(directory).removeRecursively();
        if (!QDir().mkpath(directory) || !write(directory, count))
            return QString();
        QFile mark(complete);
        if (!mark.open(QIODevice::WriteOnly))
            return QString();
    }
    ready.emplace(count, directory);
    return directory;
}

bool EventStoreFixture::use(int count)
{
    const QString directory = directoryFor(count);
    if (directory.isEmpty())
        return false;
    pointStoreAt(directory);
    return true;
}

bool EventStoreFixture::write(const QString &directory, int count)
{
    pointStoreAt(directory);
    if (dbCreate(EventClass) < 0)
        return false;
    // One fixed seed: every run and every size sees the same events (a smaller store holds
    // the first events of a larger one).
    std::mt19937 random(20241024);
    const int year = benchMoment().date().year();
    // Through the store's batch save, as an import writes: one walk over the keys and one sync
    // for the whole store instead of one per event, which made a store of 100,000 take tens of
    // minutes; written in chunks into one transaction, so that the events of one chunk at a time
    // are in memory and the file is copied once.
    constexpr int chunkSize = 10000;
    bool written = false;
    {
        DbTransaction transaction(EventClass);
        for (int first = 0; transaction.isOpen() && first < count; first += chunkSize) {
            std::vector<std::unique_ptr<Event>> events;
            std::vector<DbBatchItem> chunk;
            for (int i = first; i < qMin(count, first + chunkSize); ++i) {
                events.push_back(generatedEvent(random, year));
                chunk.push_back({events.back().get(), events.back()->encode()});
            }
            if (transaction.save(chunk) != 0)
                break;
            transaction.releaseObjects();
        }
        written = transaction.isOpen() && transaction.commit() == 0;
    }
    dbResetForTests();
    return written;
}

QString EventStoreFixture::writableCopy(int count)
{
    const QString source = directoryFor(count);
    const QString copy = scratchDirectory() + QStringLiteral("/copy-%1").arg(count);
    QDir(copy).removeRecursively();
    if (source.isEmpty() || !QDir().mkpath(copy) ||
        !QFile::copy(source + QStringLiteral("/Event.gdbm"), copy + QStringLiteral("/Event.gdbm")))
        return QString();
    return copy;
}
