// The screen reader's interface of a day cell: name, description and press action.
#include "calendar/daycellaccessible.h"

#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"

namespace {

QAccessibleInterface *dayCellFactory(const QString &className, QObject *object)
{
    // DayCell has no meta-object of its own, so it is asked for under its base class's name.
    if (className != QLatin1String("QPushButton"))
        return nullptr;
    // Plain push buttons come in under the same class name, so the cast picks out the day cells.
    // Null for the rest lets Qt go on to its own interface for them.
    if (auto *cell = dynamic_cast<DayCell *>(object))
        return new DayCellAccessible(cell);
    return nullptr;
}

// The calendar the cell belongs to, or null for a cell on its own.
const LumoCalendar *calendarOf(const DayCell *cell)
{
    // A calendar's cells are children of its cellGroup, so the calendar turns up at the second
    // step.
    for (QWidget *w = cell->parentWidget(); w; w = w->parentWidget()) {
        if (auto *calendar = qobject_cast<LumoCalendar *>(w))
            return calendar;
    }
    return nullptr;
}

} // namespace

QString dayCellDescription(const QList<QString> &lines)
{
    if (lines.isEmpty())
        return QStringLiteral("no events");
    const QString count = lines.size() == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(lines.size());
    // The event texts are joined on after arg() has run, so a "%1" inside an event's text stays as
    // it is.
    return count + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
}

DayCellAccessible::DayCellAccessible(DayCell *cell) : QAccessibleWidget(cell, QAccessible::Button) {}

DayCell *DayCellAccessible::cell() const
{
    return static_cast<DayCell *>(widget());
}

QString DayCellAccessible::text(QAccessible::Text t) const
{
    const int day = cell()->dayOfMonth();
    if (day <= 0)
        return QString();
    switch (t) {
    case QAccessible::Name: {
        const LumoCalendar *calendar = calendarOf(cell());
        // Without a calendar there is no month or year to name, so the name is the bare number,
        // such as "8".
        return calendar ? calendar->dayName(day) : QString::number(day);
    }
    case QAccessible::Description:
        return dayCellDescription(cell()->lineTexts());
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State DayCellAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // The day number decides, not the button alone: before its first setDay() a cell has day 0 but
    // is still an enabled button.
    if (cell()->dayOfMonth() <= 0) {
        s.focusable = false;
        s.disabled = true;
    }
    return s;
}

QStringList DayCellAccessible::actionNames() const
{
    if (cell()->dayOfMonth() <= 0 || !cell()->isEnabled())
        return {};
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void DayCellAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction()) {
        // Checked here as well as in actionNames(), since an action can be asked for without being
        // listed. click() takes the same path as the mouse, so the button group reports it too.
        if (cell()->dayOfMonth() > 0 && cell()->isEnabled())
            cell()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void installDayCellAccessible()
{
    // Each DayCell constructor calls this; the static's initialiser runs once, so 42 cells install
    // one factory.
    static const bool installed = [] {
        QAccessible::installFactory(dayCellFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
