// MonthIndex: the stored events of the month a calendar shows, listed per day in time order.
#pragma once

#include "calendar/lumocalendar.h" // QPointer needs the complete type
#include "dates/calendarmath.h"

#include <QList>
#include <QPointer>

#include <array>

#include <memory>
#include <unordered_map>
#include <vector>

class Event;

// The events of one day in ascending time of day; events at the same minute stay in the
// order they were added. Only points: the MonthIndex that holds the list owns the events.
using DayList = QList<Event *>;

// Lives while a calendar is linked to it or an editor holds it, and then deletes itself:
// nobody else deletes a MonthIndex (its destructor is private). Make one only through
// forCalendar() or buildMonthIndex(). GUI thread only.
class MonthIndex
{
public:
    MonthIndex(const MonthIndex &) = delete;
    MonthIndex &operator=(const MonthIndex &) = delete;

    // The live index of the calendar's shown month, now linked to the calendar, with its
    // contents as they are; else a new one built from the store. calendar must not be null.
    // Never null; the index owns itself (see setCalendar() and release()).
    static MonthIndex *forCalendar(LumoCalendar *calendar);

    // Every live index in order of creation. Does not own them.
    static const QList<MonthIndex *> &monthIndexes();

    // Links the index to calendar, or unlinks it for null. Unlinking deletes the index when
    // no editor holds it: the caller must not use its pointer afterwards then.
    void setCalendar(LumoCalendar *calendar);
    // One more editor holds the index. Never deletes it.
    void acquire();
    // One editor fewer. Deletes the index when none is left and no calendar is linked: the
    // caller must not use its pointer afterwards then.
    void release();

    // Lists the event under every day of the month on which it falls and from then on owns
    // it. Returns the event, valid for the caller while the index holds it, or null
    // when it falls on no day of the month (the event is destroyed then).
    Event *addEvent(std::unique_ptr<Event> event);
    // Takes the event out of every day's list and hands it back: the caller owns it now.
    // Null when no list held it (nothing changes then). A list that becomes empty stays.
    std::unique_ptr<Event> removeEvent(Event *event);
    // The events of day in time order; the list is owned by the index and lives as long as
    // it, following every later addEvent() and removeEvent(). Null when no event was ever
    // added for that day (a list emptied by removeEvent() stays and is returned empty).
    const DayList *eventsOn(int day) const;
    // Rewrites the event lines of the linked calendar's day cells, all in one colour; nothing
    // without a calendar or when the calendar shows another month.
    void markCalendar();

    // The indexed month: year 1 to 9999, month 1 to 12.
    int year() const { return year_; }
    int month() const { return month_; }
    // The number of editors that hold the index.
    int userCount() const { return users; }
    // The linked calendar, or null.
    LumoCalendar *linkedCalendar() const { return calendar; }

private:
    friend MonthIndex *buildMonthIndex(LumoCalendar *calendar);

    // An empty index of the calendar's month, linked to it and entered in monthIndexes.
    explicit MonthIndex(LumoCalendar *calendar);
    // Leaves monthIndexes; the events go with `events`.
    ~MonthIndex();

    // Calls onDay(day) for each day of the month on which the event falls (occursOn records
    // the date in it each time); false when there is none.
    template <typename OnDay> bool forEachDayOf(Event *event, OnDay onDay);
    // Sorts an event into the list of each day it falls on, as the one at place in `events`;
    // false for none.
    bool listEvent(Event *event, quint32 place);
    void destroyIfUnused();
    // The cell of day in grid, or -1 when the month does not show it.
    int cellOf(int day) const { return day > 0 && day < int(cellOfDay.size()) ? cellOfDay[std::size_t(day)] : -1; }
    // Where an event of a build goes: its minute of the day, and its days as bit day - 1.
    struct Found
    {
        quint32 minute;
        quint32 days;
    };
    // Fills the lists of the days from what a build found, found[i] of events[i]: each list
    // in time order, and events of one minute in the order of `events`. perDay counts the
    // events of each day, and no event has a minute above latestMinute.
    void listInTimeOrder(const std::vector<Found> &found, const std::array<qsizetype, 32> &perDay, int latestMinute);

    int year_;
    int month_;
    int users = 0;
    QPointer<LumoCalendar> calendar; // becomes null by itself should the calendar go first
    // The events of a day, and beside each its place in `events`, which marking reads their
    // texts by (calendar/sharedlines.h says what that buys).
    struct Day
    {
        DayList events;
        std::vector<quint32> places;
    };
    // A hash whose lists stay where they are when another day gets its first event, so that
    // a list handed out by eventsOn() lives as long as the index.
    std::unordered_map<int, Day> days;
    // The owner of every event listed in days, each exactly once.
    std::vector<std::unique_ptr<Event>> events;
    // The days the calendar showed when the index was made: the day in each of its 42 cells,
    // or EmptyCell. Not every month is its days from the 1st in a row (September 1752 goes from
    // the 2nd to the 14th).
    MonthGrid grid{};
    // The calendar's cellIndexOfDay() of each day 1 to 31 then, or -1 for a day it did not show.
    std::array<qint8, 32> cellOfDay{};
};

// A new index of the calendar's shown month, linked to it and filled from the store: every
// stored event on each day it falls on. Empty when the store cannot be read. calendar must
// not be null. Never null; the index owns itself.
MonthIndex *buildMonthIndex(LumoCalendar *calendar);
