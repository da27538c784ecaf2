// The command line's way back to a safety copy: --restore.
#include "cli/restoreaction.h"

#include "cli/output.h"
#include "repair/restore.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"

#include <QDate>

int runRestoreAction(const QString &value)
{
    // The name is checked before it is used to find a copy, so any other text ends here with
    // status 2 and the event file is not touched.
    if (!isSafetyCopyName(value)) {
        writeDiagnosticLine(QStringLiteral("--restore takes backup, backup.1 or backup.2, not '%1'.").arg(value));
        return 2;
    }
    useProgramStore();
    const RepairReport report = restoreSafetyCopy(eventFilePath(), value, QDate::currentDate());
    // The status decides the stream for the whole report: after a failure every line goes to
    // standard error.
    for (const QString &line : report.lines)
        writeReportLine(line, report.status != 0);
    return report.status;
}
