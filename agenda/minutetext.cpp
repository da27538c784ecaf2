// A moment as the agenda prints it, written digit by digit.
#include "agenda/minutetext.h"

namespace {

// Fills the field from its last place backwards, with leading zeros: 7 in width 2 becomes "07".
// value must not be negative, and out ends just past the field.
void appendDigits(QChar *&out, int value, int width)
{
    for (int place = width - 1; place >= 0; --place) {
        out[place] = QChar(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

void appendMinuteText(QString &line, const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // Exactly 4 + 2 + 2 + 2 + 2 digits and four separators.
    QChar text[16];
    QChar *out = text;
    appendDigits(out, date.year(), 4);
    *out++ = u'-';
    appendDigits(out, date.month(), 2);
    *out++ = u'-';
    appendDigits(out, date.day(), 2);
    *out++ = u' ';
    appendDigits(out, time.hour(), 2);
    *out++ = u':';
    appendDigits(out, time.minute(), 2);
    line.append(text, out - text);
}
