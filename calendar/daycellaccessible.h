// What a screen reader learns of a day cell: the date as its name, the day's events as its
// description, and a press that opens the day as a click does.
#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QString>

class DayCell;

// The description of a cell showing lines: "no events", "1 event: 08:00 AM - Gym" or
// "2 events: 08:00 AM - Gym; 12:30 PM - Lunch".
QString dayCellDescription(const QList<QString> &lines);

class DayCellAccessible : public QAccessibleWidget
{
public:
    // The interface of cell, which the accessibility cache owns and which goes with the cell.
    explicit DayCellAccessible(DayCell *cell);

    // Name: "Tuesday 8 December 2026" for a cell that shows a day, nothing for an empty cell.
    // Description: dayCellDescription() of its lines, nothing for an empty cell.
    QString text(QAccessible::Text t) const override;
    // An empty cell is neither focusable nor enabled.
    QAccessible::State state() const override;
    // A cell that shows a day can be pressed, as clicking it does; an empty one has no action.
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    DayCell *cell() const;
};

// Makes queryAccessibleInterface() give day cells a DayCellAccessible; once is enough, more is harmless.
void installDayCellAccessible();
