// The command line's way back to a safety copy: --restore.
#pragma once

#include <QString>

// Puts the safety copy named by value ("backup", "backup.1" or "backup.2") in the place of the
// program's event file (see restoreSafetyCopy()) and prints what it did. 0 done; 1 refused (the
// program runs for the file, the copy is not sound) or failed; 2 for any other value.
int runRestoreAction(const QString &value);
