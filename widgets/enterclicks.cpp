// Enter and Return press a push button, as Space does, outside dialogs too.
#include "widgets/enterclicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class EnterClicks : public QObject
{
public:
    explicit EnterClicks(QAbstractButton *button) : QObject(button) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

} // namespace

void clickOnEnter(QAbstractButton *button)
{
    // The filter is a child of the button and goes with it.
    button->installEventFilter(new EnterClicks(button));
}
