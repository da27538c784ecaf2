// The pending reminders, in the order in which they come due.
#pragma once

#include "events/event.h"

#include <QDateTime>

#include <memory>
#include <vector>

// One pending reminder: a private copy of the event and the moment it is due.
class DueEntry final
{
public:
    DueEntry(const QDateTime &due, const Event &event);

    // Entries come from a pool of their own (see SlabPool).
    static void *operator new(std::size_t size);
    static void operator delete(void *entry) noexcept;

    Event &event() { return event_; }
    const Event &event() const { return event_; }
    // The moment, as it was given.
    QDateTime due() const { return due_; }
    // The moment in milliseconds since the epoch.
    qint64 dueMSecs() const;

private:
    Event event_;
    QDateTime due_;
};

// -1, 0 or 1 as a is due earlier than, at the same moment as, or later than b.
int compareDue(const DueEntry &a, const DueEntry &b);

class DueList
{
public:
    // Takes entry and files it after every entry due no later than it.
    void add(std::unique_ptr<DueEntry> entry);
    // The first entry when it is due strictly before now, handed to the caller; else null.
    std::unique_ptr<DueEntry> takeDue(const QDateTime &now);
    // Destroys every entry of the stored event key; the others keep their place and order.
    void removeEvent(int key);
    // Destroys every entry whose event is a copy of the one with this serial (Event::serial()),
    // the way to withdraw an event that has no store key; the others keep their place and order.
    void removeSerial(quint64 serial);
    // Destroys every entry of a stored event, keeping those of events the store could not take.
    void removeStored();

    int size() const { return static_cast<int>(entries_.size() - head_); }
    bool isEmpty() const { return entries_.size() == head_; }

private:
    struct Slot
    {
        // The entry's moment, kept here so that sorting never reaches into the entries.
        qint64 due;
        std::unique_ptr<DueEntry> entry;
    };
    // Sorts the entries added since the last take and merges them into the sorted part, after
    // dropping the slots already taken. Among equal moments the order of adding holds.
    void settle();
    // Drops the slots already taken, so that every slot from the front holds an entry.
    void dropTaken();
    // Destroys every entry for which matches(entry) holds; the others keep their order.
    template <typename Matches> void removeIf(Matches matches);

    // In order of moment from head_ to sorted_ (equal moments in the order of adding), then
    // the entries added since in the order of adding. A reload pass adds thousands at once
    // and the ticks take them one by one: the additions are sorted in one go on the next take,
    // and a take moves nothing but the head, where a heap would sift through a block of memory
    // larger than the cache each time.
    std::vector<Slot> entries_;
    std::size_t head_ = 0;       // the slots before it have been taken and hold no entry
    std::size_t sorted_ = 0;     // the end of the sorted part
    std::vector<Slot> sortRoom_; // kept from one sort to the next
    // The moment takeDue() was last asked about, in milliseconds since the epoch.
    QDateTime askedAt_;
    qint64 askedAtMSecs_ = 0;
};
