// The window toolkit's own command-line options.
#include "cli/toolkitoptions.h"

#include <QStringList>

// The options are registered only so that the parser does not refuse them as unknown;
// parseCommandLine() never reads their values.
QList<QCommandLineOption> toolkitOptions()
{
    // From the documentation of QGuiApplication, QApplication and the xcb platform plugin.
    static const char *const withValue[] = {
        "platform",
        "platformpluginpath",
        "platformtheme",
        "plugin",
        "qwindowgeometry",
        "geometry",
        "qwindowicon",
        "icon",
        "qwindowtitle",
        "title",
        "session",
        "display",
        "name",
        "visual",
        "ncols",
        "style",
        "stylesheet",
        "qmljsdebugger",
        "dialogs",
    };
    static const char *const flags[] = {
        "reverse", "widgetcount", "nograb", "dograb", "sync", "cmap", "testability",
    };
    QList<QCommandLineOption> options;
    for (const char *name : withValue) {
        // The value name makes the parser take the next word as the option's value. Without it,
        // "xcb" in "-platform xcb" would be left as a positional argument, and parseCommandLine()
        // would refuse it.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    for (const char *name : flags) {
        // No value name here, so the word after such an option is not swallowed: in "-reverse
        // --agenda" the action is still seen.
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    return options;
}
