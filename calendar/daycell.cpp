#include "calendar/daycell.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
// The baseline of the day number, and the x of the day number and of the event lines.
constexpr int dayBaseline = 15;
constexpr int dayX = 2;
constexpr int lineX = 4;
} // namespace

QList<int> eventLineBaselines(int lineCount, int lineHeight, int ascent, int cellHeight)
{
    QList<int> baselines;
    int y = dayBaseline + lineHeight;
    // A line whose top is at or below the lower edge cannot be seen; neither can any after it.
    for (int i = 0; i < lineCount && y - ascent < cellHeight; ++i) {
        baselines.append(y);
        y += lineHeight;
    }
    return baselines;
}

DayCell::DayCell(QWidget *parent) : QPushButton(parent) {}

DayCell::~DayCell() = default;

void DayCell::setDay(int n)
{
    dayOfMonth_ = n;
    setEnabled(n > 0);
    clearEvents();
}

void DayCell::clearEvents()
{
    lineTexts_.clear();
    lineColours_.clear();
    // A month is marked line by line; one paint after all changes is enough.
    update();
}

void DayCell::addEvent(const QString &text, const QColor &colour)
{
    lineTexts_.append(text);
    lineColours_.append(colour);
    update();
}

void DayCell::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (dayOfMonth_ <= 0)
        return;

    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPoint(dayX, dayBaseline), QString::number(dayOfMonth_));

    const QFontMetrics metrics = fontMetrics();
    const QList<int> baselines =
        eventLineBaselines(static_cast<int>(lineTexts_.size()), metrics.height(), metrics.ascent(), height());
    for (int i = 0; i < baselines.size(); ++i) {
        painter.setPen(lineColours_[i]);
        painter.drawText(QPoint(lineX, baselines[i]), lineTexts_[i]);
    }
}
