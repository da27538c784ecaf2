// The built program's command line, run without any display: whatever ends at the command line
// must end before the window toolkit starts.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the program with arguments in an environment without a display or a platform plugin
// choice, with HOME and XDG_CONFIG_HOME given; a program that tried to open a window would fail.
Outcome runProgram(const QStringList &arguments, const QString &home, const QString &configHome = QString())
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home);
    // Nothing installed is found, so the entry built into the program is the one written.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/no-such-dir"));
    if (!configHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("VELMORIN_BINARY"), arguments);
    Outcome outcome;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.status = process.exitCode();
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

} // namespace

class TestProgramOptions : public QObject
{
    Q_OBJECT
private slots:
    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void autostartRoundTrip();
};

void TestProgramOptions::endsWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--autostart <on|off|status>")
                          << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("velmorin 0.1")
                             << QString();
    QTest::newRow("unknown option, even beside a toolkit option")
        << QStringList{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--frob")} << 2 << QString()
        << QStringLiteral("velmorin: Unknown option 'frob'.\nTry 'velmorin --help' for the options.\n");
    QTest::newRow("autostart with a wrong value")
        << QStringList{QStringLiteral("--autostart"), QStringLiteral("yes")} << 2 << QString()
        << QStringLiteral("velmorin: --autostart takes on, off or status, not 'yes'.\n");
}

void TestProgramOptions::endsWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QTemporaryDir home;
    const Outcome outcome = runProgram(arguments, home.path());
    QCOMPARE(outcome.status, status);
    QVERIFY2(outcome.out.contains(out), qPrintable(outcome.out));
    QCOMPARE(outcome.err, err);
    // Only an action the user asks for writes anything.
    QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestProgramOptions::autostartRoundTrip()
{
    const QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString entry = config + QStringLiteral("/autostart/org.velmorin.Velmorin.desktop");
    const QString on = QStringLiteral("on\n");
    const QString off = QStringLiteral("off\n");
    const QStringList status{QStringLiteral("--autostart"), QStringLiteral("status")};

    QCOMPARE(runProgram(status, home.path(), config).out, off);
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("on")}, home.path(), config).status, 0);
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QCOMPARE(runProgram(status, home.path(), config).out, on);
    // The entry went where XDG_CONFIG_HOME says, not below HOME.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config"))));
    // Turning it on again changes nothing; off removes it, twice as well as once.
    QCOMPARE(runProgram({QStringLiteral("--autostart=on")}, home.path(), config).status, 0);
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("off")}, home.path(), config).status, 0);
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(runProgram({QStringLiteral("--autostart"), QStringLiteral("off")}, home.path(), config).status, 0);
    QCOMPARE(runProgram(status, home.path(), config).out, off);
}

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_programoptions.moc"
