// Keyboard entry into a group of exclusive buttons: Tab lands on the button that is on.
#pragma once

class QButtonGroup;

// Makes the checked button of group the group's only Tab stop, now and whenever the checked
// button changes; the first button is the stop while none is checked. The other buttons still
// take focus from a click and from the arrow keys, which move within the group.
void keepTabStopOnCheckedButton(QButtonGroup *group);
