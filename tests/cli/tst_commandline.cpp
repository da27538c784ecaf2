// What the parser makes of the arguments: the program's options, the toolkit's, and mistakes.
#include "cli/commandline.h"

#include <QTest>

namespace {

// The position in this list is the action number the rows expect: 0 for autostart, 1 for export, 2
// for repair. The first two options name a value, so one has to follow them; repair names none and
// is a flag. A new option belongs at the end, or the expected numbers have to move too.
QList<CommandLineAction> testActions()
{
    // The handlers only fill the second member: the tests compare the number of the chosen action
    // and never call it.
    const auto none = [](const QString &) { return 0; };
    return {
        {QCommandLineOption(QStringLiteral("autostart"), QStringLiteral("a"), QStringLiteral("on|off")), none},
        {QCommandLineOption(QStringLiteral("export"), QStringLiteral("e"), QStringLiteral("file")), none},
        {QCommandLineOption(QStringLiteral("repair"), QStringLiteral("r")), none},
    };
}

} // namespace

// Each row of parse_data() is one command line with the request expected from it, and parse() runs
// the parser once per row. The help text is checked apart from that, from the same three actions.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpListsOwnOptionsOnly();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");

    // A streamed value must have exactly the type of its column, so the enumerators are turned
    // into int before they go into the "kind" column.
    const int start = CommandLineRequest::StartProgram;
    const int run = CommandLineRequest::RunAction;
    const int bad = CommandLineRequest::BadArguments;
    QTest::newRow("nothing") << QStringList() << start << -1 << QString() << QString();
    // "xcb" and ":3" must be taken as the values of the options before them; otherwise they would
    // be reported as unexpected arguments. "-reverse" stands last because it takes no value.
    QTest::newRow("toolkit options with one dash, two dashes and =")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"),           QStringLiteral("--display"),
                       QStringLiteral(":3"),        QStringLiteral("-style=fusion"), QStringLiteral("-reverse")}
        << start << -1 << QString() << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << int(CommandLineRequest::ShowHelp) << -1
                          << QString() << QString();
    // Help wins over an action on the same line, so nothing is repaired here.
    QTest::newRow("short help before an action") << QStringList{QStringLiteral("-h"), QStringLiteral("--repair")}
                                                 << int(CommandLineRequest::ShowHelp) << -1 << QString() << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("-v")} << int(CommandLineRequest::ShowVersion) << -1
                             << QString() << QString();
    QTest::newRow("action with a value beside a toolkit option")
        << QStringList{QStringLiteral("-display"), QStringLiteral(":1"), QStringLiteral("--export"),
                       QStringLiteral("out.ics")}
        << run << 1 << QStringLiteral("out.ics") << QString();
    QTest::newRow("action with =") << QStringList{QStringLiteral("--autostart=off")} << run << 0
                                   << QStringLiteral("off") << QString();
    QTest::newRow("flag action") << QStringList{QStringLiteral("--repair")} << run << 2 << QString() << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frob")} << bad << -1 << QString()
                                    << QStringLiteral("Unknown option 'frob'.");
    // The message names the whole word without its dashes, so "-frob" is read as one long option
    // and not as the short options f, r, o and b.
    QTest::newRow("unknown single-dash word")
        << QStringList{QStringLiteral("-frob")} << bad << -1 << QString() << QStringLiteral("Unknown option 'frob'.");
    QTest::newRow("value missing") << QStringList{QStringLiteral("--autostart")} << bad << -1 << QString()
                                   << QStringLiteral("Missing value after '--autostart'.");
    // The option is quoted with the single dash it was typed with, while '--autostart' above keeps
    // its two.
    QTest::newRow("toolkit option's value missing") << QStringList{QStringLiteral("-platform")} << bad << -1
                                                    << QString() << QStringLiteral("Missing value after '-platform'.");
    QTest::newRow("positional argument") << QStringList{QStringLiteral("events.ics")} << bad << -1 << QString()
                                         << QStringLiteral("Unexpected argument 'events.ics'.");
    // The message names --autostart first although --repair was typed first, so its order does not
    // follow the command line.
    QTest::newRow("two actions") << QStringList{QStringLiteral("--repair"), QStringLiteral("--autostart"),
                                                QStringLiteral("on")}
                                 << bad << -1 << QString()
                                 << QStringLiteral("The options --autostart and --repair cannot be used together.");
    // Giving the option twice is an error even when the two values differ and one is joined by
    // "=": the later one does not replace the earlier.
    QTest::newRow("one action twice") << QStringList{QStringLiteral("--autostart"), QStringLiteral("on"),
                                                     QStringLiteral("--autostart=off")}
                                      << bad << -1 << QString()
                                      << QStringLiteral("The option --autostart is given more than once.");
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(int, action);
    QFETCH(QString, value);
    QFETCH(QString, error);
    // The rows leave out the program's own name, but the parser gets it as the first element, as
    // in argv.
    arguments.prepend(QStringLiteral("velmorin"));
    const CommandLineRequest request = parseCommandLine(arguments, testActions());
    QCOMPARE(int(request.kind), kind);
    QCOMPARE(request.error, error);
    // Action and value count only when an action is to run; the -1 and the empty value in the
    // other rows are never compared.
    if (kind == CommandLineRequest::RunAction) {
        QCOMPARE(request.action, action);
        QCOMPARE(request.value, value);
    }
}

void TestCommandLine::helpListsOwnOptionsOnly()
{
    const QString help = commandLineHelp(testActions());
    // The loop runs over plain C strings because QVERIFY2 prints its second argument, so a failure
    // names the missing entry.
    for (const char *shown : {"--help", "--version", "--autostart <on|off>", "--export <file>", "--repair"})
        QVERIFY2(help.contains(QLatin1String(shown)), shown);
    // The toolkit's options are named in the description, never listed as the program's own.
    QVERIFY(!help.contains(QLatin1String("--platform")));
    QVERIFY(!help.contains(QLatin1String("--stylesheet")));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
