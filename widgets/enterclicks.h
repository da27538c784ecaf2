// Enter and Return press a push button, as Space does, outside dialogs too.
#pragma once

class QAbstractButton;

// Makes Enter and Return (also on the keypad) click button while it has the focus, exactly as
// a mouse click does. The toolkit does this for buttons in dialogs only.
void clickOnEnter(QAbstractButton *button);
