// Event: one reminder as the user defined it, with its text forms and its stored form.
#pragma once

#include "store/persistent.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <memory>

// A weekday, 0 = Sunday .. 6 = Saturday, typed apart from the one-byte day and month
// arguments so that the kind constructors stay distinct.
struct DayName
{
    explicit DayName(int weekday) : value(static_cast<quint8>(weekday)) {}
    quint8 value;
};

class Event : public Persistent
{
public:
    // The kinds of event (the stored `type`).
    enum Kind { Individual = 1, Weekday = 2, MonthDay = 3, MonthWkday = 4, Yearly = 5 };

    // The kind constructors keep comment up to LongestEventText bytes (events/textlimit.h), cut at
    // a character boundary; a stored event keeps the text of its record, whatever its length.
    // Once, on a date.
    Event(int year, int month, int day, const QString &comment, int hour, int minute);
    // Every week on a weekday.
    Event(DayName dayName, const QString &comment, int hour, int minute);
    // Every month on a day.
    Event(int day, const QString &comment, int hour, int minute);
    // Every month on the weekday of the given week (1..5) of the month.
    Event(DayName dayName, int weekNum, const QString &comment, int hour, int minute);
    // Every year on a month and day.
    Event(int month, int day, const QString &comment, int hour, int minute);
    // A stored event: key = id, not modified, fields from the record.
    Event(int id, const QByteArray &record);
    // A copy is the same event: it keeps the serial of other.
    Event(const Event &other) = default;
    Event &operator=(const Event &other) = default;
    Event(Event &&other) noexcept = default;
    Event &operator=(Event &&other) noexcept = default;
    ~Event() override = default;

    // "Event".
    QString className() const override;
    // Writes encode() through dbSave() when the event is marked modified: 0 when nothing
    // had to be written or the write succeeded, -1 when the store reported a failure.
    int save() override;
    // A change of the stored event old: writes this event's record in old's place, under old's id,
    // while the store still holds old's record as it was read (see dbReplace); this event then
    // has old's id. 0 when written, DbChangedElsewhere when another writer has changed or deleted
    // the record (nothing written), -1 when the store reported a failure. An unstored old is
    // replaced by a save as a new event.
    int replaceStored(const Event &old);
    // Replaces every field with what the record holds; returns 0. Never reads past the
    // record: a field it no longer holds is 0, the text ends with the data, the notices
    // end at -1 or at the last whole four bytes. Stored duplicate notices are kept.
    int load(QByteArray record) override;

    // False when the stored record certainly falls on no day of the month: a one-off event of
    // another month or a yearly one of another month. A month can then skip decoding it.
    static bool storedMayFallIn(const QByteArray &record, int year, int month);
    // False when the stored record certainly falls on none of the dates first to last (both
    // valid, first <= last): a one-off event of another date, or a yearly one whose month and
    // day none of them has. A reload pass can then skip decoding it.
    static bool storedMayFallBetween(const QByteArray &record, const QDate &first, const QDate &last);

    // The stored form: big-endian fields, the text as UTF-8 with its zero byte, the
    // notices, -1. A notice of -1 is left out, since it would end the list.
    QByteArray encode() const;

    // Tells this event and its copies from every other event of the run, stored or not (an
    // unstored event has key 0, like every other unstored one). Never 0.
    quint64 serial() const { return serial_; }

    int type() const { return type_; }
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int dayName() const { return day_name; }
    int weekNum() const { return week_num; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    // The hour on a 12-hour dial: 0 and 12 give 12, 13 gives 1.
    int hour12() const;
    bool isPM() const { return hour_ > 11; }
    QString comment() const { return comment_; }
    QList<qint32> notifyList() const { return QList<qint32>(notify.begin(), notify.end()); }
    // Appends a notice of minutes unless an equal one is listed already.
    void addNotify(int minutes);
    void clearNotify() { notify.clear(); }

    // "09:05 PM - Call home"; with the date: "January, 1st 09:05 PM - Call home" ("?" in
    // place of a month outside 1..12).
    QString text(bool withDate) const;
    // Writes a description of the event to standard error.
    void show() const;

    // True when the event falls on the date (weekday 0 = Sunday, as the caller says);
    // a recurring event then records the date in its date fields.
    bool occursOn(int year, int month, int day, int weekday);
    // The event's own date and time, seconds 0.
    QDateTime dateTime() const;
    // hour * 60 + minute.
    int minutesOfDay() const { return hour_ * 60 + minute_; }
    // The moments of the notices for an occurrence on date, in the order of the list:
    // the occurrence in local seconds minus 60 n, read as local time. Empty when the
    // date is invalid or the stored hour or minute names no time of day.
    QList<QDateTime> noticeTimes(const QDate &date) const;

private:
    // The part every kind shares; typed by Kind so that it stays apart from the MonthDay
    // constructor.
    Event(Kind kind, const QString &comment, int hour, int minute);
    // The next serial of the run.
    static quint64 nextSerial();

    qint32 type_ = 0;
    quint16 year_ = 0;
    quint8 month_ = 0;
    quint8 day_ = 0;
    quint8 day_name = 0;
    quint8 week_num = 0;
    quint8 hour_ = 0;
    quint8 minute_ = 0;
    QString comment_;
    // Held in the event itself up to four: an event has one to three notices as a rule, and a
    // month or a reload pass decodes thousands of events, each an allocation fewer so.
    QVarLengthArray<qint32, 4> notify;
    // Taken by every constructor but the copy, so that copies share it.
    quint64 serial_ = nextSerial();
};

// -1, 0 or 1 as a is earlier than, at the same time of day as, or later than b.
int compareEvents(const Event &a, const Event &b);
