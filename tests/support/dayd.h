// Test helper: day D, a Wednesday, moments counted from it, and one-off events on its days.
#pragma once

#include "events/event.h"

#include <QDate>
#include <QDateTime>
#include <QString>

inline const QDate DayD(2024, 5, 15);

// The moment days after day D at the given time.
inline QDateTime at(int days, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(DayD.addDays(days), QTime(hour, minute, second, ms));
}

// An event once on day D + days, with one notice at its own time.
inline Event onceAt(int days, const QString &comment, int hour, int minute)
{
    const QDate date = DayD.addDays(days);
    Event event(date.year(), date.month(), date.day(), comment, hour, minute);
    event.addNotify(0);
    return event;
}
