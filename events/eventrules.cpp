// The calendar rules of an event: the dates it falls on, its order within a day and the
// moments of its advance notices.
#include "events/event.h"

#include "dates/calendarmath.h"
#include "dates/localtimecache.h"

bool Event::occursOn(int year, int month, int day, int weekday)
{
    // Stored weekdays are one byte wide, so only the low eight bits of the argument count.
    const bool sameWeekday = day_name == static_cast<quint8>(weekday);
    switch (type_) {
    case Individual:
        return day_ == day && month_ == month && year_ == year;
    case Weekday:
        if (!sameWeekday)
            return false;
        year_ = static_cast<quint16>(year);
        month_ = static_cast<quint8>(month);
        day_ = static_cast<quint8>(day);
        return true;
    case MonthDay:
        if (day_ != day)
            return false;
        year_ = static_cast<quint16>(year);
        month_ = static_cast<quint8>(month);
        return true;
    case MonthWkday:
        // Week n of a month is days 7(n - 1) + 1 to 7n.
        if (!sameWeekday || week_num != (day - 1) / 7 + 1)
            return false;
        year_ = static_cast<quint16>(year);
        month_ = static_cast<quint8>(month);
        day_ = static_cast<quint8>(day);
        return true;
    case Yearly:
        if (day_ != day || month_ != month)
            return false;
        year_ = static_cast<quint16>(year);
        return true;
    default:
        return false;
    }
}

QDateTime Event::dateTime() const
{
    return QDateTime(QDate(year_, month_, day_), QTime(hour_, minute_, 0, 0));
}

QList<QDateTime> Event::noticeTimes(const QDate &date) const
{
    QList<QDateTime> times;
    const QTime time(hour_, minute_, 0, 0);
    // A stored hour or minute out of range names no moment, and so no notice either
    // (QDateTime would quietly take midnight for it).
    if (!date.isValid() || !time.isValid())
        return times;
    // Through the per-day cache: the reload pass asks this of every occurrence in the week.
    const qint64 seconds = localTimeT(date, time);
    times.reserve(notify.size());
    for (qint32 n : notify) {
        // In 64 bits: a notice of two thousand million minutes is a plain (if distant) moment.
        times.append(localDateTime(seconds - 60 * qint64(n)));
    }
    return times;
}

int compareEvents(const Event &a, const Event &b)
{
    // By time of day alone: two different events at one minute are no more "equal" than that.
    if (a.minutesOfDay() < b.minutesOfDay())
        return -1;
    return a.minutesOfDay() == b.minutesOfDay() ? 0 : 1;
}
