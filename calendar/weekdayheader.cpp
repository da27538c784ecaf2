// WeekdayHeader: the seven day names laid out in a row or a column and painted.
#include "calendar/weekdayheader.h"

#include "dates/calendarmath.h"

#include <QLabel>
#include <QResizeEvent>

// Keeps seven day labels filling a strip of any size. The constructor makes the labels and places
// them once, and each resize places them again from the boundaries that sliceBoundaries()
// computes, which meet without gaps or overlap.
QList<int> sliceBoundaries(int extent, int parts)
{
    QList<int> bounds;
    bounds.reserve(parts + 1);
    int pos = 0;
    bounds.append(pos);
    for (int i = 0; i < parts; ++i) {
        // Dividing what is left keeps slices within one pixel of each other: 100 in 7 parts gives
        // 14, 14, 14, 14, 14, 15, 15. The last step divides by 1, so it ends exactly at extent.
        pos += (extent - pos) / (parts - i);
        bounds.append(pos);
    }
    return bounds;
}

WeekdayHeader::WeekdayHeader(int vertical, QWidget *parent) : QWidget(parent), vertical_(vertical)
{
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i] = new QLabel(QLatin1String(dayNames[i]), this);
        labels[i]->setAlignment(Qt::AlignCenter);
    }
    layoutLabels();
}

WeekdayHeader::~WeekdayHeader() = default;

QLabel *WeekdayHeader::label(int weekday) const
{
    // Checked while still signed, since the cast below would turn -1 into a huge index.
    if (weekday < 0 || weekday >= 7)
        return nullptr;
    return labels[static_cast<std::size_t>(weekday)];
}

void WeekdayHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
}

void WeekdayHeader::layoutLabels()
{
    const int extent = vertical_ ? height() : width();
    const int cross = vertical_ ? width() : height();
    const QList<int> bounds = sliceBoundaries(extent, 7);
    for (int i = 0; i < 7; ++i) {
        const int pos = bounds[i];
        const int length = bounds[i + 1] - pos;
        QLabel *l = labels[static_cast<std::size_t>(i)];
        if (vertical_)
            l->setGeometry(0, pos, cross, length);
        else
            l->setGeometry(pos, 0, length, cross);
    }
}
