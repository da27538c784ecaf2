// Agenda: the occurrences of the coming days in time order, with the moments of their notices.
#include "agenda/agenda.h"

#include <algorithm>

namespace {

QString minuteText(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

std::vector<AgendaEntry> agendaOf(const std::vector<Event> &events, const QDateTime &now, int days)
{
    std::vector<AgendaEntry> entries;
    // Whole minutes: an occurrence at the current minute is still to come.
    QDateTime from = now;
    from.setTime(QTime(now.time().hour(), now.time().minute()));
    const QDateTime until = from.addDays(qBound(1, days, longestAgenda));
    for (const Event &stored : events) {
        const QTime time(stored.hour(), stored.minute());
        if (!time.isValid())
            continue;
        Event event(stored);
        for (QDate date = from.date(); date <= until.date(); date = date.addDays(1)) {
            if (!event.occursOn(date.year(), date.month(), date.day(), date.dayOfWeek() % 7))
                continue;
            const QDateTime moment(date, time);
            if (moment >= from && moment < until)
                entries.push_back({moment, event, event.noticeTimes(date)});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AgendaEntry &a, const AgendaEntry &b) { return a.moment < b.moment; });
    return entries;
}

QString agendaLine(const AgendaEntry &entry)
{
    QString text = entry.event.comment();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    QString line = minuteText(entry.moment) + QStringLiteral("  ") + text;
    if (entry.notices.isEmpty())
        return line;
    QStringList notices;
    for (const QDateTime &notice : entry.notices)
        notices << minuteText(notice);
    line += QStringLiteral("  (%1 %2)")
                .arg(notices.size() == 1 ? QStringLiteral("notice") : QStringLiteral("notices"),
                     notices.join(QStringLiteral(", ")));
    return line;
}
