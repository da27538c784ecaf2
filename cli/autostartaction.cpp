// The command line's --autostart on|off|status.
#include "cli/autostartaction.h"

#include "autostart/autostart.h"
#include "cli/output.h"
#include "store/diagnostics.h"

// Answers status by reading only, and rejects unknown words before anything is changed, so a
// mistyped value leaves the autostart entry as it was.
int runAutostartAction(const QString &value)
{
    if (value == QLatin1String("status")) {
        writeLine(autostartEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        return 0;
    }
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        writeDiagnosticLine(QStringLiteral("--autostart takes on, off or status, not '%1'.").arg(value));
        return 2;
    }
    QString error;
    // Only on and off get this far, so not on means off; one call runs and fills error.
    if (value == QLatin1String("on") ? enableAutostart(&error) : disableAutostart(&error))
        return 0;
    writeDiagnosticLine(error);
    return 1;
}
