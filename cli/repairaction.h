// The command line's way back from a damaged event file: --repair.
#pragma once

#include <QString>

// Repairs the program's event file (see repairEventFile()) and prints what was kept and dropped.
// 0 done or nothing to do; 1 refused (the program runs for the file) or failed.
int runRepairAction(const QString &value);
