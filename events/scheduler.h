// Scheduler: what the event editor and the reload pass ask of the main window.
#pragma once

#include <QDate>

class Event;

// The dates whose occurrences a reload pass can turn into reminders, first to last; null
// dates stand for every date.
struct PassDates
{
    QDate first;
    QDate last;
};

class Scheduler
{
public:
    // Puts every reminder of event that falls in the stretch being filled into the due
    // list (from now when fromNow, else from the start of the daily pass); true when it
    // put in at least one. The caller keeps event; the due list holds copies.
    virtual bool schedule(Event *event, bool fromNow) = 0;
    // Withdraws every pending reminder of the stored event key.
    virtual void removeDue(int key) = 0;
    // Withdraws every pending reminder of event: by its store key when it is stored, else by
    // its serial (Event::serial()), since every unstored event has key 0.
    virtual void removeDue(const Event &event) = 0;
    // The dates of which schedule(event, false) can turn occurrences into reminders. The reload
    // pass does not decode a stored event that certainly falls on none of them. Every date
    // unless a scheduler says otherwise.
    virtual PassDates reloadDates() const { return {}; }

protected:
    ~Scheduler() = default;
};
