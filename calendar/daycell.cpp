// DayCell: a day button's lines, its cache of laid-out texts and its painting.
#include "calendar/daycell.h"

#include "calendar/contrast.h"
#include "calendar/daycellaccessible.h"
#include "widgets/plaintooltip.h"

#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QStaticText>
#include <QToolTip>

namespace {
// The baseline of the day number, and the x of the day number and of the event lines.
constexpr int dayBaseline = 15;
constexpr int dayX = 2;
constexpr int lineX = 4;

// Whether text draws the same laid out ahead as by drawText(): a line or paragraph separator
// breaks a laid-out text into lines, and control characters are left to drawText() too.
bool drawsTheSameLaidOut(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x85 || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// Event lines laid out once for every cell: a cell is painted again whenever the pointer
// passes over it and whenever a month is marked, and most lines of a month come back week
// after week; laying a line out costs more than drawing it. Forgotten when the font changes
// and, wholesale, when it holds many.
class LaidOutLines
{
public:
    const QStaticText &line(const QString &text, const QFont &font)
    {
        if (font != font_ || lines_.size() >= maxLines) {
            lines_.clear();
            font_ = font;
        }
        auto it = lines_.find(text);
        if (it == lines_.end()) {
            QStaticText laidOut(text);
            laidOut.setTextFormat(Qt::PlainText);
            laidOut.prepare(QTransform(), font);
            it = lines_.insert(text, laidOut);
        }
        return *it;
    }

private:
    static constexpr qsizetype maxLines = 4096;
    QHash<QString, QStaticText> lines_;
    QFont font_;
};

LaidOutLines &laidOutLines()
{
    // Never destroyed: laid-out texts hold on to the toolkit's fonts, which are gone by the
    // time static objects are destroyed.
    static LaidOutLines *lines = new LaidOutLines;
    return *lines;
}

// Draws text on the baseline that starts at origin, as drawText() does.
void drawLine(QPainter &painter, const QPoint &origin, const QString &text, int ascent)
{
    if (painter.transform().isIdentity() && drawsTheSameLaidOut(text))
        painter.drawStaticText(QPointF(origin.x(), origin.y() - ascent), laidOutLines().line(text, painter.font()));
    else
        painter.drawText(origin, text);
}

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
    drawLine(painter, QPoint(dayX, dayBaseline), QString::number(dayOfMonth_), metrics.ascent());

    const QList<int> baselines =
        eventLineBaselines(static_cast<int>(lineCount()), metrics.height(), metrics.ascent(), height());
    // Only the start of a line fits in the cell; shaping the rest, which the cell's edge cuts
    // off anyway, would cost more than the whole button. No character is narrower than a
    // quarter of the font's height, and a surrogate pair is never split.
    const int fitting = qMax(1, (width() - lineX) / qMax(1, metrics.height() / 4) + 1);
    // The lines' colour is chosen for a light cell; a dark colour scheme gets a lighter one of
    // the same hue. Most cells draw every line in one colour, so it is worked out once.
    const QColor background = palette().color(QPalette::Button);
    QColor designed;
    QColor ink;
    for (int i = 0; i < baselines.size(); ++i) {
        const QString &line = lineText(i);
        qsizetype length = qMin<qsizetype>(line.size(), fitting);
        if (length < line.size() && length > 0 && line.at(length - 1).isHighSurrogate())
            ++length;
        if (i == 0 || colourOf(i) != designed) {
            designed = colourOf(i);
            ink = readableOn(designed, background);
        }
        painter.setPen(ink);
        drawLine(painter, QPoint(lineX, baselines[i]), length == line.size() ? line : line.left(length),
                 metrics.ascent());
    }
}
