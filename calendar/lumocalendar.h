// The month calendar window: title, day names, 6 x 7 day cells and the paging bar.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <array>

class DayCell;
class QButtonGroup;
class QKeyEvent;
class QLabel;
class QPushButton;
class QResizeEvent;
class WeekdayHeader;

// Where the calendar's children go in a calendar of the given size. Cell rectangles are in
// the coordinates of the cell group; the rows from rows on get empty rectangles.
struct CalendarGeometry
{
    QRect title;
    QRect weekdayHeader;
    QRect cellGroup;
    std::array<QRect, 42> cells;
    QRect prevYearButton;
    QRect prevMonthButton;
    QRect nextMonthButton;
    QRect nextYearButton;
    QRect dismissButton;
};

// The layout of a calendar of size that shows rows (4 to 6) grid rows, whose font is
// fontHeight pixels high and whose arrow and "Dismiss" buttons have the given sizes.
CalendarGeometry calendarGeometry(QSize size, int rows, int fontHeight, QSize arrowButton, QSize dismissButton);

// The keyboard: every cell that shows a day takes the focus, so the toolkit's focus events (and
// with them a screen reader) follow the user through the grid; an empty cell takes none. The
// focused cell is drawn with the style's focus frame. One day cell, the current day, is the
// grid's only Tab stop: Tab enters the grid there and leaves it for the paging bar. The arrow
// keys move the focus by a day and by a week, Page Up and Page Down by a month, with Ctrl by a
// year; across the month's edge they page exactly as the arrow buttons do (the same slots, so
// monthChanged() and the month index follow as for a click). Home goes to today; Enter and
// Space click the focused cell; Escape is "Dismiss". A shown month whose days the keys did not
// reach makes today (in today's month) or the 1st the current day.
class LumoCalendar : public QWidget
{
    Q_OBJECT

public:
    // A calendar showing month (1 to 12) of year (1 to 9999). A window of its own when
    // parent is null; it sets no size and no caption.
    explicit LumoCalendar(int month, int year, QWidget *parent = nullptr);
    ~LumoCalendar() override;

    // The shown year, 1 to 9999.
    int year() const { return year_; }
    // The shown month, 1 to 12.
    int month() const { return month_; }
    // The largest day number of the shown month (30 for September 1752).
    int daysInMonth() const { return lastDay; }
    // The weekday (0 = Sunday) of a day that the grid shows.
    int weekdayOfDay(int day) const;
    // A day of the shown month as a screen reader says it: "Tuesday 8 December 2026".
    QString dayName(int day) const;
    // The grid index (7 * week + weekday) of the cell that shows day, or -1 when none does:
    // the one answer to where a day is, which the month index asks too.
    int cellIndexOfDay(int day) const;
    // The cell that shows day, or null when no cell shows it. Owned by the calendar.
    DayCell *cellForDay(int day) const;
    // The cell at grid index 0 to 41 (7 * week + weekday), or null outside. Owned by the calendar.
    DayCell *cellAt(int index) const;
    // Shows the month anew: title, day numbers (event lines cleared); emits monthChanged().
    void refresh();
    // The number of grid rows the shown month needs: 4, 5 or 6.
    int rowsNeeded() const;
    // The day of the cell that is the grid's Tab stop, and that has the focus while the grid has it.
    int currentDay() const { return currentDay_; }

public slots:
    // Previous month; stays at January of year 1, and still refreshes.
    void leftClicked();
    // Next month; stays at December 9999, and still refreshes.
    void rightClicked();
    // Previous year, same month; does nothing in year 1.
    void dblLeftClicked();
    // Next year, same month; does nothing in year 9999.
    void dblRightClicked();
    // Reports the "Dismiss" button through closeClicked().
    void closeButton();
    // Reports a click on the cell with grid index id through dayClicked(id).
    void monthdayClicked(int id);

signals:
    // The shown month has been (re)read; the cells show day numbers only.
    void monthChanged();
    // The cell with grid index 0 to 41 (not the day number) was clicked.
    void dayClicked(int index);
    // "Dismiss" was pressed; the calendar does not close itself.
    void closeClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Takes the navigation keys from the day cells and follows the focus into them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutChildren();
    // Carries out a navigation key pressed on the cell at index; false for any other key.
    bool navigate(int index, const QKeyEvent &key);
    // Moves the focus step cells on in the grid (-7, -1, 1 or 7), into the month before or
    // after through the paging slots when the cell there shows no day of this month.
    void moveBy(int index, int step);
    // Pages with slot and then shows day (or the nearest day before it that the month has);
    // stays on the same day when the slot did not change the month.
    void pageTo(void (LumoCalendar::*slot)(), int day);
    // Makes day's cell the current day and gives it the focus, drawn as keyboard focus.
    void focusDay(int day);
    // Makes day's cell the Tab stop of the grid; the other day cells take the focus from a click.
    void setCurrentDay(int day);

    int month_;
    int year_;
    int rows = 0;      // grid rows of the last layout; 0 until the first layout
    int firstCell = 0; // grid index of day 1
    int lastDay = 0;
    int currentDay_ = 1;
    bool refreshing = false; // cells gain and lose focus while their days change
    // All widgets below are children of the calendar; the cells are children of cellGroup.
    QPushButton *prevMonthButton = nullptr;
    QPushButton *nextMonthButton = nullptr;
    QPushButton *prevYearButton = nullptr;
    QPushButton *nextYearButton = nullptr;
    QPushButton *dismissButton = nullptr;
    QWidget *cellGroup = nullptr;
    QButtonGroup *cellButtons = nullptr; // numbers the cells 0 to 41; owned by the calendar
    std::array<DayCell *, 42> cells{};
    WeekdayHeader *weekdayHeader = nullptr;
    QLabel *title = nullptr;
};
