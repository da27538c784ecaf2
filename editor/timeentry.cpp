// TimeEntry: a time of day entered as hours and minutes spin controls, with AM/PM or in 24 hours.
#include "editor/timeentry.h"

#include "editor/groupfocus.h"
#include "editor/lumosetint.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>

namespace {

// Space between the minutes and the AM/PM pair, and after the pair.
constexpr int Gap = 5;

} // namespace

TimeEntry::TimeEntry(int hour, int minute, int pm, int mode24, QWidget *parent) : QWidget(parent), mode24(mode24)
{
    if (mode24)
        hourSpin = new LumoSetInt(0, 23, hour, 2, this);
    else
        hourSpin = new LumoSetInt(1, 12, hour, 2, this);
    hourSpin->setObjectName(QStringLiteral("hourSpin"));
    minuteSpin = new LumoSetInt(0, 59, minute, 0, this);
    minuteSpin->setObjectName(QStringLiteral("minuteSpin"));

    setSpinNames(QStringLiteral("Hour"), QStringLiteral("Minute"));

    colon = new QLabel(QStringLiteral(":"), this);
    colon->setObjectName(QStringLiteral("colon"));
    colon->setAlignment(Qt::AlignCenter);

    if (!mode24) {
        ampmGroup = new QWidget(this);
        ampmGroup->setObjectName(QStringLiteral("ampmGroup"));
        ampmButtons = new QButtonGroup(ampmGroup);
        ampmButtons->setExclusive(true);
        amButton = new QRadioButton(QStringLiteral("AM"), ampmGroup);
        amButton->setObjectName(QStringLiteral("amButton"));
        ampmButtons->addButton(amButton, 0);
        pmButton = new QRadioButton(QStringLiteral("PM"), ampmGroup);
        pmButton->setObjectName(QStringLiteral("pmButton"));
        ampmButtons->addButton(pmButton, 1);
        (pm ? pmButton : amButton)->setChecked(true);
        keepTabStopOnCheckedButton(ampmButtons);
    }

    arrange();
}

TimeEntry::~TimeEntry() = default;

void TimeEntry::setTime(int hour, int minute, int pm)
{
    hourSpin->setValue(hour);
    minuteSpin->setValue(minute);
    // Checking one button of the exclusive group turns the other off.
    if (!mode24)
        (pm ? pmButton : amButton)->setChecked(true);
}

int TimeEntry::hour24() const
{
    int hour = hourSpin->value();
    if (mode24)
        return hour;
    if (hour == 12)
        hour = 0;
    if (isPM())
        hour += 12;
    return hour;
}

bool TimeEntry::isPM() const
{
    return !mode24 && pmButton->isChecked();
}

int TimeEntry::hourValue() const
{
    return hourSpin->value();
}

int TimeEntry::minuteValue() const
{
    return minuteSpin->value();
}

void TimeEntry::setSpinNames(const QString &hourName, const QString &minuteName)
{
    hourSpin->setAccessibleName(hourName);
    minuteSpin->setAccessibleName(minuteName);
}

// Laid out once, from the font the entry had when it was built: hours, colon, minutes, then the
// AM/PM pair stacked in one column with a gap on either side.
void TimeEntry::arrange()
{
    const QFontMetrics metrics = fontMetrics();
    int x = 0;
    hourSpin->move(0, 0);
    x += hourSpin->width();
    const int colonWidth = metrics.horizontalAdvance(QLatin1Char(':'));
    colon->setGeometry(x, 0, colonWidth, metrics.height() + 2 * colon->frameWidth());
    x += colonWidth;
    minuteSpin->move(x, 0);
    x += minuteSpin->width();
    if (!mode24) {
        x += Gap;
        const int pairWidth = amButton->sizeHint().width();
        const int height = minuteSpin->height();
        ampmGroup->setGeometry(x, 0, pairWidth, height);
        amButton->setGeometry(0, 0, pairWidth, height / 2);
        pmButton->setGeometry(0, height / 2, pairWidth, height / 2);
        x += pairWidth + Gap;
    }
    setFixedSize(x, minuteSpin->height());
}
