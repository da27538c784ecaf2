// Local time by whole days: the cached offsets of local days and the conversions through them.
#include "dates/localtimecache.h"

#include "dates/calendarmath.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include <time.h>

namespace {

constexpr qint64 SecondsPerDay = 86400;
constexpr qint64 EpochJulianDay = 2440588; // 1 January 1970

time_t mktimeOf(const QDate &date, int hour, int minute, int second, std::tm *normalised = nullptr)
{
    std::tm local{};
    std::tm &tm = normalised ? *normalised : local;
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // mktime decides whether daylight saving time applies
    return std::mktime(&tm);
}

// One local day: where it starts, and whether the whole day keeps one offset.
struct LocalDay
{
    qint64 start = 0; // the moment of 00:00:00 local time
    bool uniform = false;

    // Local seconds of the day's midnight minus the moment: the offset ahead of UTC.
    qint64 offset(qint64 julianDay) const { return (julianDay - EpochJulianDay) * SecondsPerDay - start; }
};

class DayCache
{
public:
    // The day, from the table when it has been asked for since the cache was last forgotten.
    const LocalDay &day(const QDate &date)
    {
        const qint64 julianDay = date.toJulianDay();
        Slot &slot = table[static_cast<quint64>(julianDay) % SlotCount];
        if (slot.filled && slot.julianDay == julianDay)
            return slot.day;
        slot.filled = true;
        slot.julianDay = julianDay;
        slot.day = learn(date);
        return slot.day;
    }

    // Forgets every day when TZ has changed or the second in which the days were learnt is
    // over. Called once by each of the functions below.
    void forgetWhenStale()
    {
        const char *tz = std::getenv("TZ");
        const bool zoneChanged = (tz == nullptr) != zoneUnset || (tz != nullptr && zone != tz);
        if (zoneChanged || coarseSeconds() != learnt)
            forget();
    }

    // Forgets every day; those asked for from now on are learnt anew, in the zone of now.
    void forget()
    {
        for (Slot &slot : table)
            slot.filled = false;
        const char *tz = std::getenv("TZ");
        zoneUnset = tz == nullptr;
        zone = tz ? tz : "";
        learnt = coarseSeconds();
    }

    // Where localDateTime() first looks: the offset it found last.
    qint64 lastOffset = 0;

private:
    static LocalDay learn(const QDate &date)
    {
        LocalDay day;
        std::tm atFirst{};
        std::tm atLast{};
        const time_t first = mktimeOf(date, 0, 0, 0, &atFirst);
        const time_t last = mktimeOf(date, 23, 59, 59, &atLast);
        day.start = first;
        // A change of offset within the day makes it shorter or longer than this; a clock time
        // that does not exist comes back moved (or a whole day that was skipped, as Samoa
        // skipped 30 December 2011, comes back as another); -1 is mktime's failure (or one
        // second before 1970).
        day.uniform = first != -1 && last != -1 && last - first == SecondsPerDay - 1 &&
                      atFirst.tm_gmtoff == atLast.tm_gmtoff && atFirst.tm_mday == date.day() && atFirst.tm_hour == 0 &&
                      atFirst.tm_min == 0 && atFirst.tm_sec == 0 && atLast.tm_mday == date.day() &&
                      atLast.tm_hour == 23;
        return day;
    }

    // Whole seconds of a clock that never goes back; the coarse clock costs next to nothing
    // to read, and a second is all the precision forgetting needs.
    static qint64 coarseSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return now.tv_sec;
    }

    struct Slot
    {
        bool filled = false;
        qint64 julianDay = 0;
        LocalDay day;
    };
    // One slot a day number modulo the count: the weeks a reload pass walks never share one,
    // and a day that loses its slot is simply learnt again.
    static constexpr std::size_t SlotCount = 512;
    std::array<Slot, SlotCount> table{};
    std::string zone;
    bool zoneUnset = true;
    qint64 learnt = -1; // the second in which the days were learnt
};

DayCache &cache()
{
    static thread_local DayCache instance;
    return instance;
}

} // namespace

qint64 localTimeT(const QDate &date, const QTime &time)
{
    DayCache &days = cache();
    days.forgetWhenStale();
    const LocalDay &day = days.day(date);
    if (day.uniform)
        return day.start + time.hour() * 3600 + time.minute() * 60 + time.second();
    // mktime alone gives a clock time that occurs twice whichever moment it was last asked
    // about; toTimeT() always gives the first.
    return toTimeT(QDateTime(date, QTime(time.hour(), time.minute(), time.second())));
}

void forgetLocalDays()
{
    cache().forget();
}

qint64 epochMSecs(const QDateTime &dateTime)
{
    // Fixed offsets and UTC cost Qt nothing to convert; only local time goes through the days.
    if (dateTime.timeSpec() != Qt::LocalTime || !dateTime.isValid())
        return dateTime.toMSecsSinceEpoch();
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    DayCache &days = cache();
    days.forgetWhenStale();
    const LocalDay &day = days.day(date);
    // On a day of a change Qt also knows which of two equal clock times it was given.
    if (!day.uniform)
        return dateTime.toMSecsSinceEpoch();
    return (day.start + time.msecsSinceStartOfDay() / 1000) * 1000 + time.msec();
}

QDateTime localDateTime(qint64 secs)
{
    DayCache &days = cache();
    days.forgetWhenStale();
    qint64 offset = days.lastOffset;
    // The day the moment falls on under a guessed offset; when the guess was wrong, that day's
    // own offset names the right day (offsets are below a day).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const qint64 local = secs + offset;
        const qint64 julianDay = (local >= 0 ? local : local - (SecondsPerDay - 1)) / SecondsPerDay + EpochJulianDay;
        const QDate date = QDate::fromJulianDay(julianDay);
        if (!date.isValid())
            break;
        const LocalDay &day = days.day(date);
        if (!day.uniform)
            break;
        offset = day.offset(julianDay);
        if (secs >= day.start && secs < day.start + SecondsPerDay) {
            days.lastOffset = offset;
            return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, static_cast<int>(offset));
        }
    }
    return QDateTime::fromSecsSinceEpoch(secs);
}
