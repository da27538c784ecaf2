// The command line's --notifications on|off|status.
#include "cli/notificationsaction.h"

#include "cli/output.h"
#include "settings/settings.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"

int runNotificationsAction(const QString &value)
{
    useProgramStore();
    const QByteArray path = programSettingsPath();
    // Handled first because it only reads: nothing is written to the settings file on this path.
    if (value == QLatin1String("status")) {
        writeLine(loadSettings(path).notifications ? QStringLiteral("on") : QStringLiteral("off"));
        return 0;
    }
    // The words are compared exactly, so "On" or "1" gives status 2 and leaves the settings
    // unchanged.
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        writeDiagnosticLine(QStringLiteral("--notifications takes on, off or status, not '%1'.").arg(value));
        return 2;
    }
    const bool on = value == QLatin1String("on");
    QString error;
    // The change is passed as a function that sets this one field and leaves the others as they
    // were handed to it.
    if (updateSettings(
            path, [on](Settings &settings) { settings.notifications = on; }, &error))
        return 0;
    writeDiagnosticLine(error);
    return 1;
}
