// MonthIndex: the stored events of the month a calendar shows, listed per day in time order.
#include "monthview/monthindex.h"

#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "events/event.h"
#include "events/storedevents.h"

#include <QColor>
#include <QtAlgorithms>

#include <algorithm>
#include <array>

namespace {

// Every live index, in order of creation; the indexes add and remove themselves.
QList<MonthIndex *> &liveIndexes()
{
    static QList<MonthIndex *> indexes;
    return indexes;
}

// All event lines share one colour.
const QColor EventLineColour = QColor(Qt::darkBlue);

bool earlierInDay(const Event *a, const Event *b)
{
    return a->minutesOfDay() < b->minutesOfDay();
}

} // namespace

MonthIndex::MonthIndex(LumoCalendar *shown) : year_(shown->year()), month_(shown->month()), calendar(shown)
{
    // Where the calendar shows each day, asked of the calendar itself, so that each day keeps
    // its own cell and weekday after the calendar has moved on to another month.
    grid.fill(EmptyCell);
    cellOfDay.fill(-1);
    for (int day = 1; day < int(cellOfDay.size()); ++day) {
        const int cell = shown->cellIndexOfDay(day);
        if (cell < 0)
            continue;
        cellOfDay[std::size_t(day)] = static_cast<qint8>(cell);
        grid[std::size_t(cell)] = day;
    }
    liveIndexes().append(this);
}

MonthIndex::~MonthIndex()
{
    liveIndexes().removeOne(this);
}

const QList<MonthIndex *> &MonthIndex::monthIndexes()
{
    return liveIndexes();
}

MonthIndex *MonthIndex::forCalendar(LumoCalendar *calendar)
{
    for (MonthIndex *index : liveIndexes()) {
        if (index->year_ == calendar->year() && index->month_ == calendar->month()) {
            index->setCalendar(calendar);
            return index;
        }
    }
    return buildMonthIndex(calendar);
}

MonthIndex *buildMonthIndex(LumoCalendar *calendar)
{
    auto *index = new MonthIndex(calendar);
    // The minute and the days of each event, gathered while the event is at hand, so that no
    // event is read again to order the days.
    std::vector<MonthIndex::Found> found;
    std::array<qsizetype, 32> perDay{};
    int latestMinute = 0;
    // When the file cannot be read the store has said why, and the month shows no events.
    forEachStoredEvent(
        // Decoding costs more than the rest of a record's turn, and most one-off and yearly
        // events belong to other months.
        [index](const QByteArray &record) { return Event::storedMayFallIn(record, index->year_, index->month_); },
        [&](std::unique_ptr<Event> event) {
            quint32 days = 0;
            const auto keep = [&](int day) {
                days |= 1u << (day - 1);
                ++perDay[std::size_t(day)];
            };
            if (!index->forEachDayOf(event.get(), keep))
                return;
            const int minute = event->minutesOfDay();
            found.push_back({static_cast<quint32>(minute), days});
            index->events.push_back(std::move(event));
            latestMinute = std::max(latestMinute, minute);
        });
    index->listInTimeOrder(found, perDay, latestMinute);
    return index;
}

void MonthIndex::listInTimeOrder(const std::vector<Found> &found, const std::array<qsizetype, 32> &perDay,
                                 int latestMinute)
{
    // A counting sort by minute, which keeps the events of one minute in the order of the
    // store, as sorted inserts would: a month has thousands of events and at most a few
    // thousand distinct minutes (a damaged record's hour and minute give at most 255 * 60 + 255).
    std::vector<quint32> firstOfMinute(std::size_t(latestMinute) + 2, 0);
    for (const Found &event : found)
        ++firstOfMinute[event.minute + 1];
    for (std::size_t minute = 1; minute < firstOfMinute.size(); ++minute)
        firstOfMinute[minute] += firstOfMinute[minute - 1];
    std::vector<quint32> byTime(found.size());
    for (std::size_t place = 0; place < found.size(); ++place)
        byTime[firstOfMinute[found[place].minute]++] = static_cast<quint32>(place);

    // A day's list exists only once the day has an event, as eventsOn() tells.
    std::array<Day *, 32> lists{};
    for (std::size_t day = 1; day < perDay.size(); ++day) {
        if (perDay[day] == 0)
            continue;
        lists[day] = &days[static_cast<int>(day)];
        lists[day]->events.reserve(perDay[day]);
        lists[day]->places.reserve(std::size_t(perDay[day]));
    }
    for (const quint32 place : byTime) {
        Event *event = events[place].get();
        for (quint32 rest = found[place].days; rest != 0; rest &= rest - 1) {
            Day &day = *lists[std::size_t(qCountTrailingZeroBits(rest)) + 1];
            day.events.append(event);
            day.places.push_back(place);
        }
    }
}

void MonthIndex::setCalendar(LumoCalendar *shown)
{
    calendar = shown;
    destroyIfUnused();
}

void MonthIndex::acquire()
{
    ++users;
}

void MonthIndex::release()
{
    if (users > 0)
        --users;
    destroyIfUnused();
}

void MonthIndex::destroyIfUnused()
{
    if (calendar.isNull() && users == 0)
        delete this;
}

template <typename OnDay> bool MonthIndex::forEachDayOf(Event *event, OnDay onDay)
{
    // Only the cells the event can fall in are tested: the column of its weekday, or the cell
    // of its day of the month. occursOn is false in every other cell, and this runs for every
    // stored event at each change of month.
    const auto tryCell = [&](std::size_t cell) {
        const int day = grid[cell];
        if (day <= 0 || !event->occursOn(year_, month_, day, static_cast<int>(cell % 7)))
            return false;
        onDay(day);
        return true;
    };
    switch (event->type()) {
    case Event::Weekday:
    case Event::MonthWkday: {
        bool matched = false;
        for (std::size_t cell = std::size_t(event->dayName()); cell < grid.size(); cell += 7)
            matched = tryCell(cell) || matched;
        return matched;
    }
    case Event::Individual:
    case Event::MonthDay:
    case Event::Yearly: {
        const int cell = cellOf(event->day());
        return cell >= 0 && tryCell(std::size_t(cell));
    }
    default:
        return false;
    }
}

bool MonthIndex::listEvent(Event *event, quint32 place)
{
    return forEachDayOf(event, [this, event, place](int day) {
        Day &listed = days[day];
        // After every event of the same minute, so equal times keep the order of adding.
        const auto at = std::upper_bound(listed.events.cbegin(), listed.events.cend(), event, earlierInDay);
        listed.places.insert(listed.places.begin() + (at - listed.events.cbegin()), place);
        listed.events.insert(at, event);
    });
}

Event *MonthIndex::addEvent(std::unique_ptr<Event> event)
{
    if (!event || !listEvent(event.get(), static_cast<quint32>(events.size())))
        return nullptr;
    events.push_back(std::move(event));
    return events.back().get();
}

std::unique_ptr<Event> MonthIndex::removeEvent(Event *event)
{
    const auto owner = std::find_if(events.begin(), events.end(),
                                    [event](const std::unique_ptr<Event> &held) { return held.get() == event; });
    if (!event || owner == events.end())
        return nullptr;
    const auto place = static_cast<quint32>(owner - events.begin());
    for (auto &[day, listed] : days) {
        for (qsizetype i = listed.events.size() - 1; i >= 0; --i) {
            if (listed.events[i] == event) {
                listed.events.remove(i);
                listed.places.erase(listed.places.begin() + i);
            }
        }
        // The events after it move up one place.
        for (quint32 &later : listed.places)
            later -= later > place ? 1 : 0;
    }
    std::unique_ptr<Event> handedBack = std::move(*owner);
    events.erase(owner);
    return handedBack;
}

const DayList *MonthIndex::eventsOn(int day) const
{
    const auto it = days.find(day);
    return it == days.end() ? nullptr : &it->second.events;
}

void MonthIndex::markCalendar()
{
    // A calendar that has moved on to another month is no longer this index's to mark.
    if (calendar.isNull() || calendar->year() != year_ || calendar->month() != month_)
        return;
    // The text of each event made once, in the order of `events`, which is about the order of
    // the events in memory: made in the order of the days, each would be a wait for memory in
    // a large month. The cells share the texts and keep only their places.
    auto texts = std::make_shared<std::vector<QString>>();
    texts->reserve(events.size());
    for (const std::unique_ptr<Event> &event : events)
        texts->push_back(event->text(false));
    const SharedLines lines = std::move(texts);
    for (const int day : grid) {
        if (day <= 0)
            continue;
        DayCell *cell = calendar->cellForDay(day);
        if (!cell)
            continue;
        const auto listed = days.find(day);
        cell->setEvents(lines, listed == days.end() ? std::vector<quint32>{} : listed->second.places, EventLineColour);
    }
}
