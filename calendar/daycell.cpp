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
    scheduleRepaint();
}

void DayCell::addEvent(const QString &text, const QColor &colour)
{
    lineTexts_.append(text);
    lineColours_.append(colour);
    scheduleRepaint();
}

void DayCell::setEvents(QList<QString> texts, const QColor &colour)
{
    lineTexts_ = std::move(texts);
    lineColours_ = QList<QColor>(lineTexts_.size(), colour);
    scheduleRepaint();
}

void DayCell::scheduleRepaint()
{
    // update() works out the dirty region anew each time; a cell marked with hundreds of
    // lines needs it once until its next paint. A hidden cell is painted whole when shown.
    if (repaintPending || !isVisible())
        return;
    repaintPending = true;
    update();
}

void DayCell::paintEvent(QPaintEvent *event)
{
    repaintPending = false;
    QPushButton::paintEvent(event);
    if (dayOfMonth_ <= 0)
        return;

    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPoint(dayX, dayBaseline), QString::number(dayOfMonth_));

    const QFontMetrics metrics = fontMetrics();
    const QList<int> baselines =
        eventLineBaselines(static_cast<int>(lineTexts_.size()), metrics.height(), metrics.ascent(), height());
    // Only the start of a line fits in the cell; shaping the rest, which the cell's edge cuts
    // off anyway, would cost more than the whole button. No character is narrower than a
    // quarter of the font's height, and a surrogate pair is never split.
    const int fitting = qMax(1, (width() - lineX) / qMax(1, metrics.height() / 4) + 1);
    for (int i = 0; i < baselines.size(); ++i) {
        const QString &line = lineTexts_[i];
        qsizetype length = qMin<qsizetype>(line.size(), fitting);
        if (length < line.size() && length > 0 && line.at(length - 1).isHighSurrogate())
            ++length;
        painter.setPen(lineColours_[i]);
        painter.drawText(QPoint(lineX, baselines[i]), length == line.size() ? line : line.left(length));
    }
}
