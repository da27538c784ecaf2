// A date walked a day at a time with its year, month, day and weekday at hand.
#pragma once

#include "dates/calendarmath.h"

#include <QDate>

// A date walked a day at a time with its parts at hand: QDate works year(), month() and day() out
// of its day number anew each time, and a reload pass, an agenda and an export ask for them on
// every day they walk for every stored event (with QDate alone, the walk to each recurring
// event's first date was 15% of the time of an export of 10,000 events).
class WalkedDate
{
public:
    explicit WalkedDate(const QDate &date) : date_(date), weekday_(sundayFirstWeekday(date))
    {
        date.getDate(&year_, &month_, &day_);
    }

    void next()
    {
        date_ = date_.addDays(1);
        weekday_ = (weekday_ + 1) % 7;
        // Up to the calendar change of 1752 QDate still counts in Gregorian years, while the
        // program's calendar is Julian there; so those parts are taken from QDate, and both
        // name the same day.
        if (year_ <= 1752) {
            date_.getDate(&year_, &month_, &day_);
            return;
        }
        if (++day_ <= monthLengths[isLeapYear(year_) ? 1 : 0][month_])
            return;
        day_ = 1;
        if (++month_ <= 12)
            return;
        month_ = 1;
        ++year_;
    }

    const QDate &date() const { return date_; }
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int weekday() const { return weekday_; }

private:
    QDate date_;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
    int weekday_;
};
