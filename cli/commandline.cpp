// The command line: parsing, help and version, and running the actions without a window.
#include "cli/commandline.h"

#include "cli/actions.h"
#include "cli/output.h"
#include "cli/toolkitoptions.h"
#include "store/diagnostics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

const QString ProgramName = QStringLiteral("velmorin");

// The same objects are registered in setUp() and asked about with isSet() in parseCommandLine(),
// which is why both options are constants here.
const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Print this help and exit."));
const QCommandLineOption VersionOption({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Print the program's version and exit."));

// One parser for parsing and for the help text, so that the two cannot disagree.
void setUp(QCommandLineParser &parser, const QList<CommandLineAction> &actions)
{
    // Qt's own options are words after a single dash ("-platform xcb").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("A desktop reminder for dated and recurring events. Without options it opens its window.\n"
                       "The window toolkit's own options (-platform, -display, -style, ...) are accepted too; "
                       "see velmorin(1)."));
    parser.addOption(HelpOption);
    parser.addOption(VersionOption);
    // Flags are registered like any other option, so the parser accepts them beside every action.
    // Whether a flag belongs to the action that was given is checked later, in parseCommandLine().
    for (const CommandLineAction &action : actions) {
        parser.addOption(action.option);
        parser.addOptions(action.flags);
    }
    parser.addOptions(toolkitOptions());
}

// Takes the last of the option's names, so an option with a short and a long name must list the
// long one last, as HelpOption does. withDefaultValues() relies on the same order.
QString dashed(const QCommandLineOption &option)
{
    return QStringLiteral("--") + option.names().constLast();
}

// True when argument is a value, not an option: it does not begin with a dash, or it is a
// negative number (so that "--agenda -1" is told that -1 is no number of days).
bool isValue(const QString &argument)
{
    // An empty argument counts as a value. A lone "-" does not, and the size test keeps at(1)
    // inside the string for it.
    return !argument.startsWith(QLatin1Char('-')) || (argument.size() > 1 && argument.at(1).isDigit());
}

// The arguments with the default value put in after each option that may go without one and
// is given without it: the parser itself knows only options that always or never take a value.
QStringList withDefaultValues(const QStringList &arguments, const QList<CommandLineAction> &actions)
{
    QStringList filled;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        filled << arguments.at(i);
        for (const CommandLineAction &action : actions) {
            if (action.defaultValue.isEmpty())
                continue;
            const QString name = action.option.names().constLast();
            const QString &argument = arguments.at(i);
            // Only the bare option matches. With a default of "7", "--agenda" becomes "--agenda 7"
            // and "--agenda --help" becomes "--agenda 7 --help", while "--agenda 3" and
            // "--agenda=3" stay as they are.
            const bool named = argument == QStringLiteral("--") + name || argument == QStringLiteral("-") + name;
            const bool valueFollows = i + 1 < arguments.size() && isValue(arguments.at(i + 1));
            // Index 0 is the program's name, which is never taken for an option.
            if (i > 0 && named && !valueFollows)
                filled << action.defaultValue;
        }
    }
    return filled;
}

} // namespace

CommandLineRequest parseCommandLine(const QStringList &arguments, const QList<CommandLineAction> &actions)
{
    QCommandLineParser parser;
    setUp(parser, actions);
    CommandLineRequest request;
    // parse() only reports an error, where process() would print it and end the program itself.
    // The caller can so choose the message and the exit status.
    if (!parser.parse(withDefaultValues(arguments, actions))) {
        request.kind = CommandLineRequest::BadArguments;
        request.error = parser.errorText();
        return request;
    }
    // Help is looked at before version, and both before stray arguments and clashing actions, so
    // "--help --version" shows the help. An unknown option has already been refused above and wins
    // over both.
    if (parser.isSet(HelpOption)) {
        request.kind = CommandLineRequest::ShowHelp;
        return request;
    }
    if (parser.isSet(VersionOption)) {
        request.kind = CommandLineRequest::ShowVersion;
        return request;
    }
    if (!parser.positionalArguments().isEmpty()) {
        request.kind = CommandLineRequest::BadArguments;
        request.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        return request;
    }
    for (int i = 0; i < actions.size(); ++i) {
        const QCommandLineOption &option = actions.at(i).option;
        if (!parser.isSet(option))
            continue;
        // Values are asked for only when the option takes one. An option without a value leaves
        // the list empty, so repeating it is not reported below.
        const QStringList values = option.valueName().isEmpty() ? QStringList() : parser.values(option);
        // The kind is RunAction here only if an earlier entry of the table was given too, and
        // request.action still holds that entry's index. The message for two actions therefore
        // names them in table order, not in the order typed. "--agenda 1 --agenda 2" gives two
        // values and is refused as a repetition.
        if (request.kind == CommandLineRequest::RunAction || values.size() > 1) {
            request.kind = CommandLineRequest::BadArguments;
            request.error = values.size() > 1
                                ? QStringLiteral("The option %1 is given more than once.").arg(dashed(option))
                                : QStringLiteral("The options %1 and %2 cannot be used together.")
                                      .arg(dashed(actions.at(request.action).option), dashed(option));
            return request;
        }
        request.kind = CommandLineRequest::RunAction;
        request.action = i;
        request.value = values.isEmpty() ? QString() : values.constFirst();
    }
    QStringList flagsGiven;
    // This runs after the loop over the actions because request.action must be final before a flag
    // can be matched to it. A flag given with no action at all is refused as well.
    for (int i = 0; i < actions.size(); ++i) {
        for (const QCommandLineOption &flag : actions.at(i).flags) {
            if (!parser.isSet(flag))
                continue;
            if (request.kind != CommandLineRequest::RunAction || request.action != i) {
                request.kind = CommandLineRequest::BadArguments;
                request.error =
                    QStringLiteral("The option %1 goes with %2 only.").arg(dashed(flag), dashed(actions.at(i).option));
                return request;
            }
            flagsGiven << flag.names().constLast();
        }
    }
    // For an action with flags the joined names replace the value set above: "--sync-now
    // --accept-deletes" gives "accept-deletes", and "--sync-now" alone gives an empty string. Such
    // an action cannot receive a value of its own.
    if (request.kind == CommandLineRequest::RunAction && !actions.at(request.action).flags.isEmpty())
        request.value = flagsGiven.join(QLatin1Char(' '));
    // When no action was given, the kind is still StartProgram, also if toolkit options were among
    // the arguments.
    return request;
}

QString commandLineHelp(const QList<CommandLineAction> &actions)
{
    QCommandLineParser parser;
    setUp(parser, actions);
    return parser.helpText();
}

QString versionLine()
{
    return ProgramName + QLatin1Char(' ') + QStringLiteral(VELMORIN_VERSION);
}

std::optional<int> runCommandLine(int argc, char *argv[])
{
    // The arguments are decoded from argv by hand because QCoreApplication::arguments() needs an
    // application object, and none exists yet.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    const QList<CommandLineAction> actions = commandLineActions();
    const CommandLineRequest request = parseCommandLine(arguments, actions);
    // This return must come before the QCoreApplication below is made: a process can have only one
    // application object at a time, and the caller needs its own for the window.
    if (request.kind == CommandLineRequest::StartProgram)
        return std::nullopt;
    if (request.kind == CommandLineRequest::BadArguments) {
        writeDiagnosticLine(request.error);
        writeDiagnosticLine(QStringLiteral("Try '%1 --help' for the options.").arg(ProgramName));
        // The same status that an action returns for a bad value.
        return 2;
    }

    // Everything below runs without a window toolkit, so it works without a display.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORIN_VERSION));
    switch (request.kind) {
    case CommandLineRequest::ShowHelp:
        std::fputs(commandLineHelp(actions).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineRequest::ShowVersion:
        writeLine(versionLine());
        return 0;
    // Only RunAction gets here, since StartProgram and BadArguments have returned above, so
    // request.action is a valid index into the same table that was parsed against.
    default:
        return actions.at(request.action).run(request.value);
    }
}
