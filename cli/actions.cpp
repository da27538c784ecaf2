// The table of the command line's actions.
#include "cli/actions.h"

#include "cli/autostartaction.h"

QList<CommandLineAction> commandLineActions()
{
    // A new action is one entry here: its option (name, help text, value name) and the function
    // that carries it out and returns the exit status. Keep the function in a file of its own.
    return {
        {QCommandLineOption(QStringLiteral("autostart"),
                            QStringLiteral("Start the program at login (on), no longer (off), or print which "
                                           "it is (status)."),
                            QStringLiteral("on|off|status")),
         runAutostartAction},
    };
}
