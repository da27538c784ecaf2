// The clock text in English whatever the locale, and the interval to the next minute.
#include "app/clocktext.h"

#include "dates/calendarmath.h"

namespace {
// The first three letters of an English name: "Thursday" -> "Thu".
QString abbreviation(const char *name)
{
    return QString::fromLatin1(name).left(3);
}
} // namespace

QString clockText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Our own tables instead of strftime or QLocale: the clock reads the same in every locale.
    const int weekday = sundayFirstWeekday(date);
    const int hour12 = dialHour(time.hour());
    const QString weekdayText = abbreviation(dayNames[static_cast<size_t>(weekday)]);
    const QString monthText = abbreviation(monthNames[static_cast<size_t>(date.month() - 1)]);
    return QString::asprintf("%s %s %02d %d %02d:%02d %s", qUtf8Printable(weekdayText), qUtf8Printable(monthText),
                             date.day(), date.year(), hour12, time.minute(), time.hour() > 11 ? "PM" : "AM");
}

int tickInterval(const QTime &time)
{
    return (60 - time.second()) * 1000;
}
