// The places of the program's buttons and day cells, worked out from a window's size.
#include "windowlayout.h"

namespace {

// The calendar's bar is "Dismiss"'s height, which depends on the program's font; its buttons
// are at least 16 pixels high and wide, so points this far inside hit them whatever the font.
constexpr int BarInset = 8;
// A likely bar height, only for the height of the day grid above it; a wrong guess moves the
// cell centres by a few pixels in cells dozens of pixels high.
constexpr int BarGuess = 30;

// The editor's margin: the buttons stand this far above the bottom, the list this far below
// the top and twice this far from the right edge.
constexpr int EditorMargin = 10;
// A button is the font's height + 6 pixels high, so a point this far above its bottom edge
// lies on it whatever the font.
constexpr int ButtonInset = 5;

} // namespace

GridPlace gridPlace(const QDate &date)
{
    const int firstCell = QDate(date.year(), date.month(), 1).dayOfWeek() % 7;
    const int cell = firstCell + date.day() - 1;
    const int lastCell = firstCell + date.daysInMonth() - 1;
    return {cell / 7, cell % 7, lastCell < 28 ? 4 : lastCell < 35 ? 5 : 6};
}

QPoint cellCentre(QSize size, const GridPlace &place)
{
    const int w = size.width();
    const int h = size.height();
    const int top = 2 * (h / 20);
    const int gridHeight = h - top - BarGuess - 10;
    int y = 0;
    for (int r = 0; r < place.row; ++r)
        y += (gridHeight - y) / (place.rows - r);
    const int rowHeight = (gridHeight - y) / (place.rows - place.row);
    int x = 0;
    for (int c = 0; c < place.column; ++c)
        x += (w - x) / (7 - c);
    const int columnWidth = (w - x) / (7 - place.column);
    return {x + columnWidth / 2, top + y + rowHeight / 2};
}

QPoint barPoint(QSize size, BarButton which)
{
    const int w = size.width();
    const int y = size.height() - 5 - BarInset;
    switch (which) {
    case BarButton::PrevYear:
        return {w / 4 - BarInset, y};
    case BarButton::PrevMonth:
        return {w / 4 + BarInset, y};
    case BarButton::Dismiss:
        return {w / 2, y};
    case BarButton::NextMonth:
        return {(3 * w) / 4 - BarInset, y};
    case BarButton::NextYear:
        return {(3 * w) / 4 + BarInset, y};
    }
    return {};
}

QPoint editorButton(QSize size, EditorButton which)
{
    return {static_cast<int>(which) * (size.width() / 5), size.height() - EditorMargin - ButtonInset};
}

QPoint firstListRow(QSize size)
{
    return {size.width() - 2 * EditorMargin - 20, EditorMargin + 8};
}

QPoint clockButton(QSize size)
{
    return {size.width() / 4, size.height() / 2};
}

QPoint exitButton(QSize size)
{
    return {size.width() - 10, size.height() / 2};
}
