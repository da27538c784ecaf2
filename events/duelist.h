// The pending reminders, in the order in which they come due.
#pragma once

#include "events/event.h"

#include <QDateTime>

#include <memory>
#include <vector>

// One pending reminder: a private copy of the event and the moment it is due.
class DueEntry
{
public:
    DueEntry(const QDateTime &due, const Event &event) : event_(event), due_(due) {}

    Event &event() { return event_; }
    const Event &event() const { return event_; }
    const QDateTime &due() const { return due_; }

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

    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }

private:
    struct Slot
    {
        qint64 due;     // milliseconds since the epoch
        quint64 order;  // how many entries were added before it: equal moments keep that order
        std::unique_ptr<DueEntry> entry;
    };
    static bool later(const Slot &a, const Slot &b);

    // A binary heap with the earliest (due, order) on top: adding and taking move a few slots
    // of one block of memory, where a tree would chase a pointer per level for each of the
    // thousands of reminders a reload pass adds.
    std::vector<Slot> entries_;
    quint64 added_ = 0;
};
