// MonthIndex: the stored events of the month a calendar shows, listed per day in time order.
#include "events/monthindex.h"

#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "events/event.h"
#include "store/store.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Every live index, in order of creation; the indexes add and remove themselves.
QList<MonthIndex *> &liveIndexes()
{
    static QList<MonthIndex *> indexes;
    return indexes;
}

// All event lines share one colour.
const QColor eventLineColour = QColor(Qt::darkBlue);

bool earlierInDay(const Event *a, const Event *b)
{
    return a->minutesOfDay() < b->minutesOfDay();
}

// The short text of each event of a marking, made once per event: a weekly event is on four
// or five days, and its cells then share one buffer. An open-addressed table of one block,
// which a marking of tens of thousands of events fills without an allocation per event.
class EventTexts
{
public:
    explicit EventTexts(std::size_t eventCount)
    {
        std::size_t size = 16;
        while (size < 2 * eventCount) // at most half full, so that a probe ends soon
            size *= 2;
        table.resize(size);
    }

    const QString &textOf(const Event *event)
    {
        const std::size_t mask = table.size() - 1;
        // The low bits of a heap address are alignment; the next ones tell events apart.
        std::size_t at = (reinterpret_cast<std::uintptr_t>(event) >> 4) & mask;
        while (table[at].event && table[at].event != event)
            at = (at + 1) & mask;
        Slot &slot = table[at];
        if (!slot.event) {
            slot.event = event;
            slot.text = event->text(false);
        }
        return slot.text;
    }

private:
    struct Slot
    {
        const Event *event = nullptr;
        QString text;
    };
    std::vector<Slot> table;
};

} // namespace

MonthIndex::MonthIndex(LumoCalendar *shown)
    : year_(shown->year()), month_(shown->month()), dayCount(shown->daysInMonth()),
      firstWeekday(shown->weekdayOfDay(1)), calendar(shown)
{
    // The grid the calendar itself shows, so that each day keeps its own cell and weekday.
    fillMonthGrid(month_, year_, grid);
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
    const QString eventClass = QStringLiteral("Event");
    // The store has said why when the file cannot be read; the month then shows no events.
    if (!dbOpen(eventClass, DbReader))
        return index;
    // Each day an event falls on, with its minute and its place in `events`, gathered while
    // the event is at hand, so that no event is read again to order the days.
    std::vector<MonthIndex::Placing> placings;
    std::array<qsizetype, 32> perDay{};
    int latestMinute = 0;
    QByteArray record;
    for (int id = dbNextKey(eventClass, 0); id != 0; id = dbNextKey(eventClass, id)) {
        // Decoding costs more than the rest of a record's turn, and most one-off and yearly
        // events belong to other months.
        if (!dbFetchInto(eventClass, id, record) || !Event::storedMayFallIn(record, index->year_, index->month_))
            continue;
        auto event = std::make_unique<Event>(id, record);
        const int minute = event->minutesOfDay();
        const auto place = static_cast<quint32>(index->events.size());
        const auto keep = [&](int day) {
            placings.push_back({static_cast<quint32>(minute), static_cast<quint32>(day), place});
            ++perDay[std::size_t(day)];
        };
        if (index->forEachDayOf(event.get(), keep)) {
            index->events.push_back(std::move(event));
            latestMinute = std::max(latestMinute, minute);
        }
    }
    dbClose(eventClass);
    index->listInTimeOrder(placings, perDay, latestMinute);
    return index;
}

void MonthIndex::listInTimeOrder(const std::vector<Placing> &placings, const std::array<qsizetype, 32> &perDay,
                                 int latestMinute)
{
    // A counting sort by minute, which keeps the placings of one minute in the order of the
    // store, as sorted inserts would: a month has thousands of placings and at most a few
    // thousand distinct minutes (a damaged record's hour and minute give at most 255 * 60 + 255).
    std::vector<quint32> firstOfMinute(std::size_t(latestMinute) + 2, 0);
    for (const Placing &placing : placings)
        ++firstOfMinute[placing.minute + 1];
    for (std::size_t minute = 1; minute < firstOfMinute.size(); ++minute)
        firstOfMinute[minute] += firstOfMinute[minute - 1];
    std::vector<const Placing *> byTime(placings.size());
    for (const Placing &placing : placings)
        byTime[firstOfMinute[placing.minute]++] = &placing;

    // A day's list exists only once the day has an event, as eventsOn() tells.
    std::array<DayList *, 32> lists{};
    for (std::size_t day = 1; day < perDay.size(); ++day) {
        if (perDay[day] == 0)
            continue;
        lists[day] = &days[static_cast<int>(day)];
        lists[day]->reserve(perDay[day]);
    }
    for (const Placing *placing : byTime)
        lists[placing->day]->append(events[placing->event].get());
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
    bool matched = false;
    // Only the cells the event can fall in are tested: the column of its weekday, or the cell
    // of its day of the month. occursOn is false in every other cell, and this runs for each
    // of the 42 cells and every stored event at each change of month.
    const bool byWeekday = event->type() == Event::Weekday || event->type() == Event::MonthWkday;
    const bool byDay =
        event->type() == Event::Individual || event->type() == Event::MonthDay || event->type() == Event::Yearly;
    for (std::size_t cell = byWeekday ? std::size_t(event->dayName()) : 0; cell < grid.size();
         cell += byWeekday ? 7 : 1) {
        const int day = grid[cell];
        if (day <= 0 || (!byWeekday && (!byDay || day != event->day())))
            continue;
        const int weekday = static_cast<int>(cell % 7);
        if (!event->occursOn(year_, month_, day, weekday))
            continue;
        onDay(day);
        matched = true;
    }
    return matched;
}

bool MonthIndex::listEvent(Event *event)
{
    return forEachDayOf(event, [this, event](int day) {
        DayList &list = days[day];
        // After every event of the same minute, so equal times keep the order of adding.
        list.insert(std::upper_bound(list.begin(), list.end(), event, earlierInDay), event);
    });
}

Event *MonthIndex::addEvent(std::unique_ptr<Event> event)
{
    if (!event || !listEvent(event.get()))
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
    for (auto &entry : days)
        entry.second.removeAll(event);
    std::unique_ptr<Event> handedBack = std::move(*owner);
    events.erase(owner);
    return handedBack;
}

const DayList *MonthIndex::eventsOn(int day) const
{
    const auto it = days.find(day);
    return it == days.end() ? nullptr : &it->second;
}

int MonthIndex::weekdayOfDay(int day) const
{
    if (day > 0) {
        const auto cell = std::find(grid.begin(), grid.end(), day);
        if (cell != grid.end())
            return static_cast<int>((cell - grid.begin()) % 7);
    }
    return ((day + firstWeekday - 1) % 7 + 7) % 7;
}

void MonthIndex::markCalendar()
{
    // A calendar that has moved on to another month is no longer this index's to mark.
    if (calendar.isNull() || calendar->year() != year_ || calendar->month() != month_)
        return;
    EventTexts texts(events.size());
    // Made in the order of `events`, which is about the order of the events in memory: made
    // in the order of the days, each would be a wait for memory in a large month.
    for (const std::unique_ptr<Event> &event : events)
        texts.textOf(event.get());
    for (std::size_t index = 0; index < grid.size(); ++index) {
        const int day = grid[index];
        if (day <= 0)
            continue;
        DayCell *cell = calendar->cellAt(static_cast<int>(index));
        if (!cell || cell->dayOfMonth() != day)
            continue;
        QList<QString> lines;
        if (const DayList *list = eventsOn(day)) {
            lines.reserve(list->size());
            for (const Event *event : *list)
                lines.append(texts.textOf(event));
        }
        cell->setEvents(std::move(lines), eventLineColour);
    }
}
