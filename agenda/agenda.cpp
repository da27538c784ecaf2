// Agenda: the occurrences of the coming days in time order, with the moments of their notices.
#include "agenda/agenda.h"

#include "agenda/minutetext.h"
#include "dates/calendarmath.h"
#include "dates/localtimecache.h"
#include "dates/walkeddate.h"
#include "events/storedevents.h"

#include <algorithm>

std::vector<AgendaEntry> agendaOf(const std::vector<Event> &events, const QDateTime &now, int days)
{
    // Whole minutes: an occurrence at the current minute is still to come.
    QDateTime from = now;
    from.setTime(QTime(now.time().hour(), now.time().minute()));
    const QDateTime until = from.addDays(qBound(1, days, LongestAgenda));
    // The days with their fields, once for all events.
    std::vector<WalkedDate> dates;
    for (WalkedDate date(from.date()); date.date() <= until.date(); date.next())
        dates.push_back(date);
    // Compared as moments, each worked out once and by the day's offset: a local date-time is
    // converted anew for every comparison through the C library, which made the sort a third of
    // a large agenda's time and the conversions another third.
    const qint64 fromSecs = localTimeT(from.date(), from.time());
    const qint64 untilSecs = localTimeT(until.date(), until.time());
    std::vector<AgendaEntry> found;
    std::vector<std::pair<qint64, std::size_t>> order;
    for (const Event &stored : events) {
        const QTime time(stored.hour(), stored.minute());
        if (!time.isValid())
            continue;
        Event event(stored);
        for (const WalkedDate &day : dates) {
            if (!event.occursOn(day.year(), day.month(), day.day(), day.weekday()))
                continue;
            const qint64 at = localTimeT(day.date(), time);
            if (at >= fromSecs && at < untilSecs) {
                order.emplace_back(at, found.size());
                found.push_back({QDateTime(day.date(), time), event, event.noticeTimes(day.date())});
            }
        }
    }
    // In time order, and in the order of events within a minute.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<AgendaEntry> entries;
    entries.reserve(found.size());
    for (const auto &[at, index] : order)
        entries.push_back(std::move(found[index]));
    return entries;
}

std::optional<std::vector<AgendaEntry>> storedAgenda(const QDateTime &now, int days, ScanEnd *end)
{
    // Only the events that may fall on one of the days are decoded and kept.
    const QDate first = now.date();
    const QDate last = first.addDays(qBound(1, days, LongestAgenda));
    std::vector<Event> events;
    const ScanEnd scan =
        forEachStoredEvent([&](const QByteArray &record) { return Event::storedMayFallBetween(record, first, last); },
                           [&](std::unique_ptr<Event> event) { events.push_back(std::move(*event)); });
    if (end)
        *end = scan;
    if (scan != ScanEnd::Whole)
        return std::nullopt;
    return agendaOf(events, now, days);
}

QString nothingDueLine(int days)
{
    return days == 1 ? QStringLiteral("nothing is due in the next day")
                     : QStringLiteral("nothing is due in the next %1 days").arg(days);
}

QString agendaLine(const AgendaEntry &entry)
{
    QString text = entry.event.comment();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QString line;
    line.reserve(text.size() + 64);
    line += QLatin1String(dayNames[std::size_t(sundayFirstWeekday(entry.moment.date()))], 3);
    line += QLatin1Char(' ');
    appendMinuteText(line, entry.moment);
    line += QLatin1String("  ");
    line += text;
    if (entry.notices.isEmpty())
        return line;
    line += entry.notices.size() == 1 ? QLatin1String("  (notice ") : QLatin1String("  (notices ");
    for (qsizetype i = 0; i < entry.notices.size(); ++i) {
        if (i > 0)
            line += QLatin1String(", ");
        appendMinuteText(line, entry.notices[i]);
    }
    line += QLatin1Char(')');
    return line;
}
