// The command line: the program's own options, the toolkit's options it lets through, and the
// actions that run without a window and end the program.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// An option that does one thing and ends the program, without a window. It runs under a
// QCoreApplication, so it must not touch the window toolkit.
struct CommandLineAction
{
    QCommandLineOption option;
    // Carries the action out with the option's value (empty for an option without one),
    // writing what the user asked for to standard output and failures to standard error.
    // Returns the exit status: 0 done, 1 failed, 2 a bad value (after a message saying so).
    std::function<int(const QString &value)> run;
    // For an option whose value may be left out ("--agenda" or "--agenda 3"): the value it then
    // takes. Empty when the value must be given.
    QString defaultValue = QString();
    // Options without a value that may go with this action and no other ("--sync-now
    // --accept-deletes"). For an action with flags, run gets the names of those given (without
    // dashes, in this order, joined by spaces) as its value.
    QList<QCommandLineOption> flags = {};
};

// What the arguments ask for.
struct CommandLineRequest
{
    enum Kind {
        StartProgram, // no action: open the window (the toolkit takes its own options)
        ShowHelp,
        ShowVersion,
        RunAction,
        BadArguments,
    };
    Kind kind = StartProgram;
    // For RunAction: the action's index in the table given to parseCommandLine() and its value.
    int action = -1;
    QString value;
    // For BadArguments: what is wrong, one line without the program's name.
    QString error;
};

// Reads arguments (the program's name first, as in argv) against the actions and the
// toolkit's own options, which are accepted and left for the toolkit. An unknown option, an
// option without its value, a positional argument or two actions at once give BadArguments.
CommandLineRequest parseCommandLine(const QStringList &arguments, const QList<CommandLineAction> &actions);

// The text --help prints: usage, the program's options and a word on the toolkit's.
QString commandLineHelp(const QList<CommandLineAction> &actions);

// The line --version prints: the program's name and version.
QString versionLine();

// Handles every request that needs no window, before any application object exists: help,
// version and the actions run under a QCoreApplication made from argc and argv; bad arguments
// get a message on standard error. Returns the exit status then, or nothing when the caller is
// to start the program's window.
std::optional<int> runCommandLine(int argc, char *argv[]);
