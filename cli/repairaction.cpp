// The command line's way back from a damaged event file: --repair.
#include "cli/repairaction.h"

#include "cli/output.h"
#include "repair/repair.h"
#include "store/eventfile.h"

#include <QDate>

int runRepairAction(const QString &)
{
    useProgramStore();
    const RepairReport report = repairEventFile(eventFilePath(), QDate::currentDate());
    for (const QString &line : report.lines)
        writeReportLine(line, report.status != 0);
    return report.status;
}
