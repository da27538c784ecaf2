// Keyboard entry into a group of exclusive buttons: Tab lands on the button that is on.
#include "editor/groupfocus.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace {

void moveTabStop(const QButtonGroup *group)
{
    const QList<QAbstractButton *> buttons = group->buttons();
    QAbstractButton *stop = group->checkedButton();
    if (!stop && !buttons.isEmpty())
        stop = buttons.constFirst();
    for (QAbstractButton *button : buttons)
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

void keepTabStopOnCheckedButton(QButtonGroup *group)
{
    moveTabStop(group);
    // The toolkit moves the Tab stop only when a button gains focus, so a button checked by the
    // program (a listed event shown in the form) would not become the stop.
    QObject::connect(group, &QButtonGroup::buttonToggled, group, [group] { moveTabStop(group); });
}
