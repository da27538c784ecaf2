// The command line's --autostart on|off|status.
#include "cli/autostartaction.h"

#include "autostart/autostart.h"
#include "cli/output.h"

int runAutostartAction(const QString &value)
{
    if (value == QLatin1String("status")) {
        writeLine(stdout, autostartEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        return 0;
    }
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
        writeLine(stderr, QStringLiteral("velmorin: --autostart takes on, off or status, not '%1'.").arg(value));
        return 2;
    }
    QString error;
    if (value == QLatin1String("on") ? enableAutostart(&error) : disableAutostart(&error))
        return 0;
    writeLine(stderr, QStringLiteral("velmorin: %1").arg(error));
    return 1;
}
