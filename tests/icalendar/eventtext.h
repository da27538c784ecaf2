// Test helper: an event in one line, to compare what was stored with what was meant.
#pragma once

#include "events/event.h"

#include <QStringList>

// "weekly Mon 15:00 [15] Team sync", "once 2024-05-12 09:00 [] Dentist", "monthly 31 ...",
// "monthly week 2 Fri ...", "yearly 04-12 ...".
inline QString eventText(const Event &event)
{
    // The table starts at Sunday, so weekday 0 prints as "Sun" and 6 as "Sat".
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Pads to two digits, so month 4 prints as "04" and hour 9 as "09".
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // A weekday outside 0 to 6 prints as its number: a damaged event can still be shown in a
    // failure message, and the table is not read past its end.
    auto day = [&](int n) { return n >= 0 && n <= 6 ? QString::fromLatin1(days[n]) : QString::number(n); };
    QString when;
    switch (event.type()) {
    case Event::Individual:
        when = QStringLiteral("once %1-%2-%3").arg(event.year()).arg(two(event.month()), two(event.day()));
        break;
    case Event::Weekday:
        when = QStringLiteral("weekly ") + day(event.dayName());
        break;
    case Event::MonthDay:
        when = QStringLiteral("monthly %1").arg(event.day());
        break;
    case Event::MonthWkday:
        when = QStringLiteral("monthly week %1 %2").arg(event.weekNum()).arg(day(event.dayName()));
        break;
    case Event::Yearly:
        when = QStringLiteral("yearly %1-%2").arg(two(event.month()), two(event.day()));
        break;
    default:
        when = QStringLiteral("kind %1").arg(event.type());
    }
    QStringList notices;
    for (const qint32 n : event.notifyList())
        notices << QString::number(n);
    // One arg() call fills all five places in a single pass, so a "%1" inside the event's own text
    // stays as it is.
    return QStringLiteral("%1 %2:%3 [%4] %5")
        .arg(when, two(event.hour()), two(event.minute()), notices.join(QStringLiteral(", ")), event.comment());
}
