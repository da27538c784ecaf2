// The command line's way back from a damaged event file: --repair.
#include "cli/repairaction.h"

#include "cli/output.h"
#include "repair/repair.h"
#include "store/datadirectory.h"
#include "store/store.h"

#include <QDate>

#include <cstdlib>

int runRepairAction(const QString &)
{
    dbSetDirectory(dataDirectory(std::getenv("HOME")));
    const RepairReport report = repairEventFile(dbFilePath(QStringLiteral("Event")), QDate::currentDate());
    for (const QString &line : report.lines)
        writeLine(report.status == 0 ? stdout : stderr, QStringLiteral("velmorin: ") + line);
    return report.status;
}
