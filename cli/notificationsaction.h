// The command line's --notifications on|off|status.
#pragma once

#include <QString>

// Turns desktop notifications on or off in the settings file, or prints "on" or "off" for
// status. 0 done; 1 when the settings file cannot be written; 2 for any other value. Messages on
// standard error.
int runNotificationsAction(const QString &value);
