// Scheduler: what the event editor and the reload pass ask of the main window.
#pragma once

class Event;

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

protected:
    ~Scheduler() = default;
};

// The reload pass: offers every stored event to scheduler.schedule(event, false).
void offerStoredEvents(Scheduler &scheduler);
