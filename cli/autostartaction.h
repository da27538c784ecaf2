// The command line's --autostart on|off|status.
#pragma once

#include <QString>

// Turns start at login on or off, or prints "on" or "off" for status. 0 done; 1 when the
// autostart entry cannot be written or removed; 2 for any other value. Messages on standard error.
int runAutostartAction(const QString &value);
