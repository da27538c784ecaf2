// DayCell: a day button's lines and its painting.
#include "calendar/daycell.h"

#include "calendar/contrast.h"
#include "calendar/daycellaccessible.h"
#include "widgets/plaintooltip.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {
// The baseline of the day number, and the x of the day number and of the event lines.
constexpr int DayBaseline = 15;
constexpr int DayX = 2;
constexpr int LineX = 4;

} // namespace

QList<int> eventLineBaselines(int lineCount, int lineHeight, int ascent, int cellHeight)
{
    QList<int> baselines;
    int y = DayBaseline + lineHeight;
    // A line whose top is at or below the lower edge cannot be seen; neither can any after it.
    for (int i = 0; i < lineCount && y - ascent < cellHeight; ++i) {
        baselines.append(y);
        y += lineHeight;
    }
    return baselines;
}

DayCell::DayCell(QWidget *parent) : QPushButton(parent)
{
    installDayCellAccessible();
}

DayCell::~DayCell() = default;

void DayCell::setDay(int n)
{
    dayOfMonth_ = n;
    setEnabled(n > 0);
    clearEvents();
}

void DayCell::clearEvents()
{
    lines_.clear();
    // A month is marked line by line; one paint after all changes is enough.
    scheduleRepaint();
}

void DayCell::addEvent(const QString &text, const QColor &colour)
{
    lines_.append({text, colour});
    scheduleRepaint();
}

void DayCell::setEvents(const QList<QString> &texts, const QColor &colour)
{
    clearEvents();
    lines_.reserve(texts.size());
    for (const QString &text : texts)
        lines_.append({text, colour});
}

void DayCell::setEvents(const SharedLines &table, const std::vector<quint32> &shown, const QColor &colour)
{
    clearEvents();
    lines_.reserve(qsizetype(shown.size()));
    for (const quint32 i : shown)
        lines_.append({(*table)[i], colour});
}

QList<QString> DayCell::lineTexts() const
{
    QList<QString> texts;
    texts.reserve(lineCount());
    for (const Line &line : lines_)
        texts.append(line.text);
    return texts;
}

QList<QColor> DayCell::lineColours() const
{
    QList<QColor> colours;
    colours.reserve(lineCount());
    for (const Line &line : lines_)
        colours.append(line.colour);
    return colours;
}

bool DayCell::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QPushButton::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    if (lineCount() == 0)
        QToolTip::hideText();
    else
        // Made when asked for: a month is marked far more often than a tooltip is read.
        QToolTip::showText(help->globalPos(), plainToolTip(lineTexts()), this, rect());
    return true;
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
    const QFontMetrics metrics = fontMetrics();
    painter.drawText(QPoint(DayX, DayBaseline), QString::number(dayOfMonth_));

    const QList<int> baselines =
        eventLineBaselines(static_cast<int>(lineCount()), metrics.height(), metrics.ascent(), height());
    // The lines' colour is chosen for a light cell; a dark colour scheme gets a lighter one of
    // the same hue. Most cells draw every line in one colour, so it is worked out once.
    const QColor background = palette().color(QPalette::Button);
    QColor designed;
    QColor ink;
    for (int i = 0; i < baselines.size(); ++i) {
        if (i == 0 || colourOf(i) != designed) {
            designed = colourOf(i);
            ink = readableOn(designed, background);
        }
        painter.setPen(ink);
        painter.drawText(QPoint(LineX, baselines[i]), lineText(i));
    }
}
