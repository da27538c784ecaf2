// LumoCalendar: the month calendar's construction, layout, paging and day lookup.
#include "calendar/lumocalendar.h"

#include "calendar/bitmaps.h"
#include "calendar/daycell.h"
#include "calendar/weekdayheader.h"
#include "calendar/xbmbutton.h"
#include "dates/calendarmath.h"
#include "dates/clock.h"
#include "widgets/enterclicks.h"
#include "widgets/xbmpixmap.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

namespace {

// The bitmap tells a sighted user where the button goes; name tells a screen reader.
QPushButton *arrowButton(const std::array<unsigned char, 32> &bits, const QString &objectName,
                         const QString &accessibleName, QWidget *parent)
{
    auto *button = new XbmButton(bits.data(), 16, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    // layoutChildren() reads the button's size to lay out the bar, so it must be set before the
    // first layout.
    button->resize(button->sizeHint());
    return button;
}

} // namespace

// Title and weekday header take a twentieth of the height each, the button bar keeps its own
// height at the bottom, and the grid gets what is left between them. The cell rectangles are
// relative to the grid, the others to the window.
CalendarGeometry calendarGeometry(QSize size, int rows, int fontHeight, QSize arrowButton, QSize dismissButton)
{
    const int w = size.width();
    const int h = size.height();
    CalendarGeometry g;

    const int band = h / 20;
    g.title = QRect(0, 0, w, band);
    const int y1 = band;
    g.weekdayHeader = QRect(0, y1, w, band);
    const int y2 = y1 + band;

    // A font too tall for the 16-pixel arrows makes "Dismiss" the taller button.
    const int barHeight = fontHeight + 6 > 15 ? dismissButton.height() : arrowButton.height();
    // A window too low for the bar leaves the grid empty rather than negative.
    const int groupHeight = std::max(0, h - y2 - barHeight - 10);
    // With a height of 600 and a bar of 26, the bands end at 60 and the grid is 600 - 60 - 26 - 10
    // = 504 high. It ends at 564 and the bar starts at 569, so the 10 pixels are split into 5
    // above the bar and 5 below.
    g.cellGroup = QRect(0, y2, w, groupHeight);

    const int shownRows = std::clamp(rows, 0, 6);
    // At least one slice is asked for even with no rows to show; the cells then all get the empty
    // rectangle below.
    const QList<int> rowBounds = sliceBoundaries(groupHeight, std::max(shownRows, 1));
    const QList<int> columnBounds = sliceBoundaries(w, 7);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            // Row 2, column 3 is cell 17. Sizes are differences of neighbouring boundaries, so
            // adjoining cells meet without a gap even where the width does not divide by 7.
            QRect &cell = g.cells[static_cast<std::size_t>(7 * r + c)];
            if (r < shownRows)
                cell = QRect(columnBounds[c], rowBounds[r], columnBounds[c + 1] - columnBounds[c],
                             rowBounds[r + 1] - rowBounds[r]);
            else
                cell = QRect(0, 0, 0, 0);
        }
    }

    const int b = arrowButton.width();
    const int by = h - barHeight - 5;
    // Each pair of arrows meets at a quarter line of the width. With w = 700 and b = 20 the left
    // pair starts at 155 and 175, the right pair at 505 and 525.
    g.prevYearButton = QRect(w / 4 - b, by, b, barHeight);
    g.prevMonthButton = QRect(w / 4, by, b, barHeight);
    g.nextMonthButton = QRect((3 * w) / 4 - b, by, b, barHeight);
    g.nextYearButton = QRect((3 * w) / 4, by, b, barHeight);
    const int d = dismissButton.width();
    g.dismissButton = QRect(w / 2 - d / 2, by, d, barHeight);
    return g;
}

// month must be 1 to 12, since it indexes monthNames without a check. The children are all made
// before refresh() is called, because refresh() fills and lays out every one of them.
LumoCalendar::LumoCalendar(int month, int year, QWidget *parent) : QWidget(parent), month_(month), year_(year)
{
    setWindowIcon(xbmIcon(calendarIconBits.data(), 50, Qt::black));

    title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);

    prevMonthButton =
        arrowButton(prevMonthBits, QStringLiteral("prevMonthButton"), QStringLiteral("Previous month"), this);
    nextMonthButton = arrowButton(nextMonthBits, QStringLiteral("nextMonthButton"), QStringLiteral("Next month"), this);
    prevYearButton = arrowButton(prevYearBits, QStringLiteral("prevYearButton"), QStringLiteral("Previous year"), this);
    nextYearButton = arrowButton(nextYearBits, QStringLiteral("nextYearButton"), QStringLiteral("Next year"), this);

    dismissButton = new QPushButton(QStringLiteral("Dismiss"), this);
    dismissButton->setObjectName(QStringLiteral("dismissButton"));
    dismissButton->resize(dismissButton->sizeHint());

    MonthGrid grid;
    fillMonthGrid(month_, year_, grid);

    weekdayHeader = new WeekdayHeader(0, this);
    weekdayHeader->setObjectName(QStringLiteral("weekdayHeader"));

    cellGroup = new QWidget(this);
    cellGroup->setObjectName(QStringLiteral("cellGroup"));
    cellButtons = new QButtonGroup(this);
    cellButtons->setObjectName(QStringLiteral("cellButtons"));
    for (int i = 0; i < 42; ++i) {
        auto *cell = new DayCell(cellGroup);
        // The button id is the cell's index in the grid, 0 to 41, so idClicked and the signals
        // that follow from it carry an index and not a day of the month.
        cellButtons->addButton(cell, i);
        const int value = grid[static_cast<std::size_t>(i)];
        if (value > 0)
            cell->setDay(value);
        else
            cell->setEnabled(false);
        cells[static_cast<std::size_t>(i)] = cell;
        // The calendar sees each cell's events first, which is how the keys move between days and
        // how a focused cell becomes the current day.
        cell->installEventFilter(this);
        clickOnEnter(cell);
    }
    for (QPushButton *button : {prevYearButton, prevMonthButton, dismissButton, nextMonthButton, nextYearButton})
        clickOnEnter(button);
    // Tab runs in reading order: the grid, then the bar from left to right.
    setTabOrder(prevYearButton, prevMonthButton);
    setTabOrder(prevMonthButton, dismissButton);
    setTabOrder(dismissButton, nextMonthButton);
    setTabOrder(nextMonthButton, nextYearButton);
    // A shortcut works for the whole window by default, so Escape is heard whichever cell or
    // button has the focus.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &LumoCalendar::closeButton);

    connect(prevMonthButton, &QPushButton::clicked, this, &LumoCalendar::leftClicked);
    connect(prevYearButton, &QPushButton::clicked, this, &LumoCalendar::dblLeftClicked);
    connect(nextMonthButton, &QPushButton::clicked, this, &LumoCalendar::rightClicked);
    connect(nextYearButton, &QPushButton::clicked, this, &LumoCalendar::dblRightClicked);
    connect(dismissButton, &QPushButton::clicked, this, &LumoCalendar::closeButton);
    connect(cellButtons, &QButtonGroup::idClicked, this, &LumoCalendar::monthdayClicked);

    // rows is still 0, so this also lays the window out for the first time.
    refresh();
    // The window opens with the focus on the current day.
    if (DayCell *cell = cellForDay(currentDay_))
        cell->setFocus(Qt::OtherFocusReason);
}

LumoCalendar::~LumoCalendar() = default;

int LumoCalendar::weekdayOfDay(int day) const
{
    // The column of the day's cell; in September 1752 the days after the 2nd do not follow
    // on from day 1.
    if (const int index = cellIndexOfDay(day); index >= 0)
        return index % 7;
    // Reached for a day the grid does not hold. Adding 7 before the second remainder keeps the
    // result in 0 to 6: day 0 with firstCell 0 gives -1, then 6.
    return ((firstCell + day - 1) % 7 + 7) % 7;
}

QString LumoCalendar::dayName(int day) const
{
    // The weekday comes from the grid, which knows the calendar reform of 1752.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(dayNames[static_cast<std::size_t>(weekdayOfDay(day))]))
        .arg(day)
        .arg(QLatin1String(monthNames[static_cast<std::size_t>(month_ - 1)]))
        .arg(year_);
}

int LumoCalendar::cellIndexOfDay(int day) const
{
    if (day <= 0)
        return -1;
    // Days normally run on from day 1, so the cell can be worked out: with firstCell 2, day 8 is
    // in cell 9. The cell's own number is compared before the guess is believed. In September
    // 1752, with day 1 in cell 2, the 14th would be guessed in cell 15 but stands in cell 4, and
    // the search below finds it.
    const DayCell *cell = cellAt(firstCell + day - 1);
    if (cell && cell->dayOfMonth() == day)
        return firstCell + day - 1;
    // Only September 1752 has a gap in its days, after the 2nd.
    const auto it = std::find_if(cells.begin(), cells.end(),
                                 [day](const DayCell *candidate) { return candidate->dayOfMonth() == day; });
    return it == cells.end() ? -1 : static_cast<int>(it - cells.begin());
}

DayCell *LumoCalendar::cellForDay(int day) const
{
    // A day the month does not have gives index -1 and so null, which callers use to test whether
    // the day exists.
    return cellAt(cellIndexOfDay(day));
}

DayCell *LumoCalendar::cellAt(int index) const
{
    // Callers may pass an index one step off either end of the grid, as moveBy() does, and get
    // null.
    if (index < 0 || index >= static_cast<int>(cells.size()))
        return nullptr;
    return cells[static_cast<std::size_t>(index)];
}

// Brings everything shown into line with month_ and year_, which the caller sets first. The steps
// build on each other: the grid gives firstCell and lastDay, these serve the choice of the current
// day, and the row count is read from the filled cells.
void LumoCalendar::refresh()
{
    title->setText(QString::asprintf("%s %d", monthNames[static_cast<std::size_t>(month_ - 1)], year_));
    // The window has no caption of its own; a screen reader names it after the month it shows.
    setAccessibleName(title->text());

    MonthGrid grid;
    fillMonthGrid(month_, year_, grid);
    lastDay = 0;
    // setDay() disables a cell that loses its day. If that cell had the focus, Qt passes it on to
    // another widget, and the FocusIn would make a day current while the grid is half filled;
    // eventFilter() ignores it as long as this flag is set.
    refreshing = true;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (grid[i] == 1)
            firstCell = static_cast<int>(i);
        lastDay = std::max(lastDay, grid[i]);
        cells[i]->setDay(grid[i]);
    }
    refreshing = false;
    const QDate today = currentDateTime().date();
    // Every refresh resets the current day to today, if the month holds it, or to the 1st. Callers
    // that want another day must set it afterwards, as pageTo() and moveBy() do through
    // focusDay().
    setCurrentDay(today.month() == month_ && today.year() == year_ ? today.day() : 1);

    // Paging between two months of five rows leaves the geometry alone.
    if (rowsNeeded() != rows)
        layoutChildren();
    // Sent last, when days, current day and layout are settled. setDay() has removed the event
    // lines of all cells, so they have to be added again after each refresh, even one that shows
    // the same month.
    emit monthChanged();
}

int LumoCalendar::rowsNeeded() const
{
    // Cells 28 and 35 begin the fifth and sixth rows, and a row whose first cell is empty has no
    // days. A 28-day month starting in cell 0 ends in cell 27 and needs 4 rows; a 31-day month
    // starting in cell 5 ends in cell 35 and needs 6.
    if (cells[28]->dayOfMonth() <= 0)
        return 4;
    if (cells[35]->dayOfMonth() <= 0)
        return 5;
    return 6;
}

void LumoCalendar::leftClicked()
{
    if (--month_ == 0) {
        if (year_ - 1 > 0) {
            --year_;
            month_ = 12;
        } else {
            month_ = 1; // January of year 1 is the first month shown
        }
    }
    // Runs at the lower limit too, so the month is filled again and monthChanged is emitted
    // although the month is the same. moveBy() therefore compares month and year to learn whether
    // the page turned.
    refresh();
}

void LumoCalendar::rightClicked()
{
    if (++month_ == 13) {
        if (year_ + 1 <= 9999) {
            ++year_;
            month_ = 1;
        } else {
            month_ = 12; // December 9999 is the last month shown
        }
    }
    refresh();
}

void LumoCalendar::dblLeftClicked()
{
    // At the limit nothing happens at all, without the refresh and signal that the month buttons
    // give there.
    if (year_ > 1) {
        --year_;
        refresh();
    }
}

void LumoCalendar::dblRightClicked()
{
    // 9998 is the last year that can still go on, to 9999.
    if (year_ <= 9998) {
        ++year_;
        refresh();
    }
}

void LumoCalendar::closeButton()
{
    // The window is not closed here; whoever is connected to the signal decides what happens.
    emit closeClicked();
}

void LumoCalendar::monthdayClicked(int id)
{
    // id is the cell's index in the grid, as given to addButton(), not the day of the month.
    emit dayClicked(id);
}

bool LumoCalendar::eventFilter(QObject *watched, QEvent *event)
{
    const auto it = std::find(cells.begin(), cells.end(), watched);
    if (it == cells.end())
        return QWidget::eventFilter(watched, event);
    const int index = static_cast<int>(it - cells.begin());
    // True stops the key here. Otherwise the push button would act on the arrow keys itself and
    // move the focus by its own rules.
    if (event->type() == QEvent::KeyPress)
        return navigate(index, *static_cast<QKeyEvent *>(event));
    // Tab and mouse clicks arrive here, so the current day follows the focus however it came. The
    // event itself still goes on to the cell.
    if (event->type() == QEvent::FocusIn && !refreshing)
        setCurrentDay((*it)->dayOfMonth());
    return false;
}

bool LumoCalendar::navigate(int index, const QKeyEvent &key)
{
    // Arrow keys on the keypad carry this modifier; without removing it they would count as
    // modified and be ignored.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    // Ctrl is accepted with the page keys alone. Shift+Left or Ctrl+Home is left to the cell.
    if (modifiers != Qt::NoModifier && !(ctrl && (key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown)))
        return false;
    // Read before any paging, since refresh() gives the cells the days of the new month.
    const int day = cells[static_cast<std::size_t>(index)]->dayOfMonth();
    switch (key.key()) {
    case Qt::Key_Left:
        moveBy(index, -1);
        return true;
    case Qt::Key_Right:
        moveBy(index, 1);
        return true;
    case Qt::Key_Up:
        moveBy(index, -7);
        return true;
    case Qt::Key_Down:
        moveBy(index, 7);
        return true;
    case Qt::Key_PageUp:
        pageTo(ctrl ? &LumoCalendar::dblLeftClicked : &LumoCalendar::leftClicked, day);
        return true;
    case Qt::Key_PageDown:
        pageTo(ctrl ? &LumoCalendar::dblRightClicked : &LumoCalendar::rightClicked, day);
        return true;
    case Qt::Key_Home: {
        const QDate today = currentDateTime().date();
        // The key is used up but does nothing when today lies outside the years the calendar can
        // show.
        if (today.year() < 1 || today.year() > 9999)
            return true;
        // No refresh when today's month is already shown, which also keeps the event lines in its
        // cells.
        if (today.month() != month_ || today.year() != year_) {
            month_ = today.month();
            year_ = today.year();
            refresh();
        }
        focusDay(today.day());
        return true;
    }
    default:
        return false;
    }
}

void LumoCalendar::moveBy(int index, int step)
{
    // The step goes by cells, not by day numbers, so Right from 2 September 1752 reaches the 14th
    // in the next cell.
    if (const DayCell *next = cellAt(index + step); next && next->dayOfMonth() > 0) {
        focusDay(next->dayOfMonth());
        return;
    }
    // The column the step was heading for: index 3 with step -7 gives -4, then column 3. It serves
    // the week steps below, after the page has turned.
    const int column = ((index + step) % 7 + 7) % 7;
    const int month = month_;
    const int year = year_;
    if (step < 0)
        leftClicked();
    else
        rightClicked();
    // refresh() has reset the current day even though the month is the same, so the old day must
    // be focused again.
    if (month == month_ && year == year_) {
        // The first or the last month there is: the focus stays where it was.
        focusDay(cells[static_cast<std::size_t>(index)]->dayOfMonth());
        return;
    }
    if (step == -1) {
        focusDay(lastDay);
    } else if (step == 1) {
        focusDay(1);
    } else {
        // A week on or back: the same weekday in the last row (going back) or the first row
        // (going on) that has it.
        for (int i = step < 0 ? 35 + column : column; i >= 0 && i < 42; i += step) {
            if (cells[static_cast<std::size_t>(i)]->dayOfMonth() > 0) {
                focusDay(cells[static_cast<std::size_t>(i)]->dayOfMonth());
                return;
            }
        }
    }
}

void LumoCalendar::pageTo(void (LumoCalendar::*slot)(), int day)
{
    (this->*slot)();
    // 31 March paged back shows 28 (or 29) February; 10 September 1752 shows the 2nd.
    int shown = std::min(day, lastDay);
    while (shown > 1 && !cellForDay(shown))
        --shown;
    // Needed even if the day is unchanged, because the slot's refresh() made today or the 1st
    // current.
    focusDay(shown);
}

void LumoCalendar::focusDay(int day)
{
    // The current day comes first, so that the cell is the grid's Tab stop by the time it gets the
    // focus. A day the month lacks is replaced there, which is why currentDay_ and not day is
    // looked up next.
    setCurrentDay(day);
    if (DayCell *cell = cellForDay(currentDay_)) {
        // The user is moving by keys, so the style draws the focus frame, as after Tab.
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        cell->setFocus(Qt::OtherFocusReason);
        // setFocus() does nothing on a cell that already has the focus, so the repaint that shows
        // the frame is asked for here.
        cell->update();
    }
}

void LumoCalendar::setCurrentDay(int day)
{
    // A day the month lacks leaves the current day as it is if that one exists, else the 1st is
    // taken. Asked for 31 in a 30-day month with the 15th current, it stays at the 15th.
    if (cellForDay(day))
        currentDay_ = day;
    else if (!cellForDay(currentDay_))
        currentDay_ = 1;
    const DayCell *current = cellForDay(currentDay_);
    for (DayCell *cell : cells) {
        if (cell->dayOfMonth() <= 0)
            cell->setFocusPolicy(Qt::NoFocus);
        else
            cell->setFocusPolicy(cell == current ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void LumoCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LumoCalendar::layoutChildren()
{
    // Remembered so that refresh() can tell whether the next month needs another layout.
    rows = rowsNeeded();
    // The buttons' present sizes go in and come back with the same widths and the chosen bar
    // height, so repeated layouts do not make them grow or shrink.
    const CalendarGeometry g =
        calendarGeometry(size(), rows, fontMetrics().height(), prevYearButton->size(), dismissButton->size());
    title->setGeometry(g.title);
    weekdayHeader->setGeometry(g.weekdayHeader);
    cellGroup->setGeometry(g.cellGroup);
    // Cells in rows the month does not need get an empty rectangle and so vanish without being
    // hidden.
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i]->setGeometry(g.cells[i]);
    prevYearButton->setGeometry(g.prevYearButton);
    prevMonthButton->setGeometry(g.prevMonthButton);
    nextMonthButton->setGeometry(g.nextMonthButton);
    nextYearButton->setGeometry(g.nextYearButton);
    dismissButton->setGeometry(g.dismissButton);
}
