// EventStoreFixture: real Event.gdbm files of generated events, written once per size.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>

class Event;

// The next generated event: 40 % once on a date of the year, 20 % weekly, 20 % monthly by day,
// 10 % monthly by weekday, 10 % yearly; any minute of the day; one to three notices, mostly
// under a day, some of a day or a week. The stores hold these, from one fixed seed.
std::unique_ptr<Event> generatedEvent(std::mt19937 &random, int year);

// Forgets the store's state and points it at directory.
void pointStoreAt(const QString &directory);

class EventStoreFixture
{
public:
    // Stores go below cacheDirectory when it is not empty, and are reused from there by later
    // processes (bench/run starts several); else below a temporary directory that goes with
    // the fixture.
    explicit EventStoreFixture(const QString &cacheDirectory);

    // The directory of an Event.gdbm holding count generated events (0: an empty store),
    // written through Event and the store now unless it exists already. Empty on failure.
    QString directoryFor(int count);
    // Points the object store at directoryFor(count); false when that store could not be made.
    bool use(int count);
    // The store's directory for files that are not an event store: an empty scratch directory.
    QString scratchDirectory() const;
    // A directory below scratchDirectory() holding a fresh copy of the event store of count
    // events, for a case that writes; empty on failure.
    QString writableCopy(int count);

    // The moment every case runs at: 12:00 on 24 October of the current year, so that the
    // week ahead holds the end of summer time wherever the zone has one, and nothing of the
    // generated store is overdue.
    static QDateTime benchMoment();

private:
    bool write(const QString &directory, int count);

    std::unique_ptr<QTemporaryDir> temporary;
    QString root;
    std::map<int, QString> ready;
};
