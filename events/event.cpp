// Event: its constructors, its text forms and its stored form, written and read.
#include "events/event.h"

#include "dates/calendarmath.h"
#include "events/textlimit.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"

#include <algorithm>

namespace {

// Ends the notice list in the stored form; it can therefore never be a notice itself.
constexpr qint32 EndMarker = -1;

void putU8(QByteArray &bytes, quint8 value)
{
    bytes.append(static_cast<char>(value));
}

void putU16(QByteArray &bytes, quint16 value)
{
    putU8(bytes, static_cast<quint8>(value >> 8));
    putU8(bytes, static_cast<quint8>(value));
}

void putU32(QByteArray &bytes, quint32 value)
{
    putU8(bytes, static_cast<quint8>(value >> 24));
    putU8(bytes, static_cast<quint8>(value >> 16));
    putU8(bytes, static_cast<quint8>(value >> 8));
    putU8(bytes, static_cast<quint8>(value));
}

// Reads big-endian fields off a record and never past its end: a field that the record
// no longer holds reads as 0 and consumes what is left.
class RecordReader
{
public:
    explicit RecordReader(const QByteArray &bytes) : bytes_(bytes) {}

    qint64 remaining() const { return bytes_.size() - pos_; }

    quint32 readUnsigned(int width)
    {
        if (remaining() < width) {
            pos_ = bytes_.size();
            return 0;
        }
        quint32 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | static_cast<quint8>(bytes_.at(pos_ + i));
        pos_ += width;
        return value;
    }

    // The next count bytes, or as many as the record still holds; a view into the record,
    // since a reload pass reads every stored event and a copy would cost an allocation each.
    QByteArrayView take(quint32 count)
    {
        const qint64 n = qMin<qint64>(count, remaining());
        const QByteArrayView part(bytes_.constData() + pos_, n);
        pos_ += n;
        return part;
    }

private:
    const QByteArray &bytes_;
    qint64 pos_ = 0;
};

// At least two digits, as %02d writes them; a stored byte may hold up to three.
void appendTwoDigits(QString &text, int value)
{
    if (value < 0 || value > 99) {
        text += QString::number(value);
        return;
    }
    text += QLatin1Char(static_cast<char>('0' + value / 10));
    text += QLatin1Char(static_cast<char>('0' + value % 10));
}

} // namespace

quint64 Event::nextSerial()
{
    // Only the GUI thread makes events; a 64-bit count does not run out.
    static quint64 last = 0;
    return ++last;
}

Event::Event(Kind kind, const QString &comment, int hour, int minute)
    : type_(kind), hour_(static_cast<quint8>(hour)), minute_(static_cast<quint8>(minute)),
      comment_(boundedEventText(comment))
{
}

Event::Event(int year, int month, int day, const QString &comment, int hour, int minute)
    : Event(Individual, comment, hour, minute)
{
    year_ = static_cast<quint16>(year);
    month_ = static_cast<quint8>(month);
    day_ = static_cast<quint8>(day);
}

Event::Event(DayName dayName, const QString &comment, int hour, int minute) : Event(Weekday, comment, hour, minute)
{
    day_name = dayName.value;
}

Event::Event(int day, const QString &comment, int hour, int minute) : Event(MonthDay, comment, hour, minute)
{
    day_ = static_cast<quint8>(day);
}

Event::Event(DayName dayName, int weekNum, const QString &comment, int hour, int minute)
    : Event(MonthWkday, comment, hour, minute)
{
    day_name = dayName.value;
    week_num = static_cast<quint8>(weekNum);
}

Event::Event(int month, int day, const QString &comment, int hour, int minute) : Event(Yearly, comment, hour, minute)
{
    month_ = static_cast<quint8>(month);
    day_ = static_cast<quint8>(day);
}

Event::Event(int id, const QByteArray &record) : Persistent(id, record)
{
    Event::load(record);
}

QString Event::className() const
{
    return EventClass;
}

int Event::hour12() const
{
    return dialHour(hour_);
}

void Event::addNotify(int minutes)
{
    if (!notify.contains(minutes))
        notify.append(minutes);
}

QString Event::text(bool withDate) const
{
    // "hh:mm AM - " and the comment, which is copied, not formatted, so that a "%" in it stays
    // text. A damaged record's hour or minute may have three digits.
    QString time;
    time.reserve(11 + comment_.size());
    appendTwoDigits(time, hour12());
    time += QLatin1Char(':');
    appendTwoDigits(time, minute_);
    time += isPM() ? QLatin1String(" PM - ") : QLatin1String(" AM - ");
    time += comment_;
    if (!withDate)
        return time;
    // An event that was never matched may hold any month; the name table has twelve.
    const QString name = month_ >= 1 && month_ <= 12 ? QString::fromUtf8(monthNames[month_ - 1]) : QStringLiteral("?");
    return name + QStringLiteral(", ") + ordinalText(day_) + QLatin1Char(' ') + time;
}

void Event::show() const
{
    auto line = [](const char *label, const QByteArray &value) { writeDiagnostic(QByteArray(label) + value + '\n'); };
    auto number = [](int value) { return QByteArray::number(value); };

    writeDiagnostic(QByteArrayLiteral("+ Event::show()\n"));
    writeDiagnostic(QByteArrayLiteral("   type     = "));
    static const char *const kindNames[] = {"Individual", "Weekday", "MonthDay", "MonthWkday", "Yearly"};
    if (type_ >= Individual && type_ <= Yearly)
        writeDiagnostic(QByteArray(kindNames[type_ - 1]) + '\n');

    // A weekday outside the table is shown as its number.
    const QByteArray weekday = day_name <= 6 ? QByteArray(dayNames[day_name]) : number(day_name);
    const QByteArray text = comment_.toUtf8();
    switch (type_) {
    case Individual:
        line("   year     = ", number(year_));
        line("   month    = ", number(month_));
        line("   day      = ", number(day_));
        break;
    case Weekday:
        line("   day_name = ", weekday);
        break;
    case MonthDay:
        line("   day      = ", number(day_));
        break;
    case MonthWkday:
        line("   day_name = ", weekday);
        line("   week_num = ", number(week_num));
        break;
    case Yearly:
        line("   month    = ", number(month_));
        line("   day      = ", number(day_));
        break;
    default:
        break;
    }
    if (type_ >= Individual && type_ <= Yearly) {
        line("   hour     = ", number(hour_));
        line("   minute   = ", number(minute_));
        line("   comment  = ", text);
    }

    QByteArray notices("  notify  = ");
    for (qint32 n : notify)
        notices += number(n) + ' ';
    writeDiagnostic(notices + '\n');
    writeDiagnostic(QByteArrayLiteral("- Event::show()\n"));
}

QByteArray Event::encode() const
{
    QByteArray text = comment_.toUtf8();
    // A zero character would end the text early on reading; the text ends there now.
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);

    QByteArray bytes;
    bytes.reserve(20 + text.size() + 1 + 4 * notify.size());
    putU32(bytes, static_cast<quint32>(type_));
    putU16(bytes, year_);
    putU8(bytes, month_);
    putU8(bytes, day_);
    putU8(bytes, day_name);
    putU8(bytes, week_num);
    putU8(bytes, hour_);
    putU8(bytes, minute_);
    putU32(bytes, static_cast<quint32>(text.size() + 1));
    bytes.append(text);
    bytes.append('\0');
    for (qint32 n : notify) {
        // Written, -1 would end the list and lose every notice after it.
        if (n != EndMarker)
            putU32(bytes, static_cast<quint32>(n));
    }
    putU32(bytes, static_cast<quint32>(EndMarker));
    return bytes;
}

int Event::save()
{
    if (!isModified())
        return 0;
    return dbSave(*this, encode());
}

int Event::replaceStored(const Event &old)
{
    return dbReplace(*this, old, encode());
}

namespace {

// The kind and date fields of a stored record, read as load() reads them.
struct StoredDate
{
    explicit StoredDate(const QByteArray &record)
    {
        RecordReader in(record);
        type = static_cast<qint32>(in.readUnsigned(4));
        year = static_cast<int>(in.readUnsigned(2));
        month = static_cast<int>(in.readUnsigned(1));
        day = static_cast<int>(in.readUnsigned(1));
    }

    qint32 type;
    int year;
    int month;
    int day;
};

} // namespace

bool Event::storedMayFallIn(const QByteArray &record, int year, int month)
{
    const StoredDate stored(record);
    // The fields occursOn compares first for these kinds.
    switch (stored.type) {
    case Individual:
        return stored.year == year && stored.month == month;
    case Yearly:
        return stored.month == month;
    default:
        return true;
    }
}

bool Event::storedMayFallBetween(const QByteArray &record, const QDate &first, const QDate &last)
{
    const StoredDate stored(record);
    switch (stored.type) {
    case Individual: {
        // Fields that name no date match no real date either.
        const QDate date(stored.year, stored.month, stored.day);
        return date.isValid() && first <= date && date <= last;
    }
    case Yearly:
        // A span of a year or more holds every month and day there is.
        if (first.daysTo(last) >= 365)
            return true;
        // Otherwise the span touches at most two years; 29 February only counts in a leap one.
        for (int year = first.year(); year <= last.year(); ++year) {
            const QDate date(year, stored.month, stored.day);
            if (date.isValid() && first <= date && date <= last)
                return true;
        }
        return false;
    default:
        return true;
    }
}

int Event::load(QByteArray record)
{
    RecordReader in(record);
    type_ = static_cast<qint32>(in.readUnsigned(4));
    year_ = static_cast<quint16>(in.readUnsigned(2));
    month_ = static_cast<quint8>(in.readUnsigned(1));
    day_ = static_cast<quint8>(in.readUnsigned(1));
    day_name = static_cast<quint8>(in.readUnsigned(1));
    week_num = static_cast<quint8>(in.readUnsigned(1));
    hour_ = static_cast<quint8>(in.readUnsigned(1));
    minute_ = static_cast<quint8>(in.readUnsigned(1));

    // The count may claim more than the record holds; the text then ends with the data.
    QByteArrayView text = in.take(in.readUnsigned(4));
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    comment_ = QString::fromUtf8(text);

    notify.clear();
    notify.reserve(in.remaining() / 4);
    // Stored duplicates are kept; one to three bytes left after the last value are no value.
    while (in.remaining() >= 4) {
        const auto n = static_cast<qint32>(in.readUnsigned(4));
        if (n == EndMarker)
            break;
        notify.append(n);
    }
    return 0;
}
