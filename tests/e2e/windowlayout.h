// Where the program's windows put their buttons and day cells, worked out from a window's size
// the way the program lays them out, for end-to-end tests that click them.
#pragma once

#include <QDate>
#include <QPoint>
#include <QSize>

// Where a day stands in its month's grid of 7 columns, Sunday first.
struct GridPlace
{
    int row = 0;
    int column = 0;
    int rows = 0; // rows the month needs: 4, 5 or 6
};

// The place of date in the grid of its month.
GridPlace gridPlace(const QDate &date);

// The centre of the day cell at place in a calendar window of size: title and day names take a
// twentieth of the height each, the grid the rest above the bar, shared over the remaining rows
// and columns as the calendar shares it.
QPoint cellCentre(QSize size, const GridPlace &place);

enum class BarButton { PrevYear, PrevMonth, Dismiss, NextMonth, NextYear };

// A point on a button of the bar of a calendar window of size: the bar lies 5 pixels above the
// bottom; the arrows meet at a quarter and three quarters of the width, "Dismiss" is centred
// between them.
QPoint barPoint(QSize size, BarButton which);

// The editor's buttons, in their order along its bottom.
enum class EditorButton { Save = 1, Dismiss = 2, Delete = 3, Deselect = 4 };

// A point on a button of an editor window of size: the buttons are centred on one to four
// fifths of its width.
QPoint editorButton(QSize size, EditorButton which);

// A point on the first row of the editor's list, which fills the window's right side below the
// top margin.
QPoint firstListRow(QSize size);

// The clock button of a main window of size: all of its width but the "Exit" button's at its
// right.
QPoint clockButton(QSize size);

// The "Exit" button of a main window of size: at its right, the window's height.
QPoint exitButton(QSize size);
