// The screen reader's view: running the AT-SPI client and reading its answers.
#include "screenreader.h"

#include "sessionbus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// Runs a separate AT-SPI client process for each request, pointed at the private bus, and turns
// its exit status and output into answers. Reading the tree, pressing and waiting all go through
// run(), which reports failure as a null array and leaves the reason in errorString_. A later
// success does not clear that text, so it means something only right after a failure. The bus must
// have been started before the first request, since its address is read on each run.
ScreenReader::ScreenReader(const SessionBus &bus) : bus_(bus) {}

// Null means failure and nothing else, because press() and waitFor() test only for that.
QByteArray ScreenReader::run(const QStringList &arguments, int timeoutMs)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), bus_.runtimeDirectory());
    environment.insert(QStringLiteral("HOME"), bus_.runtimeDirectory());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess client;
    client.setProcessEnvironment(environment);
    // The client waits for objects itself; this bound is for a client that hangs.
    const int seconds = (timeoutMs + 999) / 1000;
    client.start(
        QStringLiteral(VELMORIN_SYSTEM_PYTHON),
        QStringList{QStringLiteral(VELMORIN_ATSPI_CLIENT), QStringLiteral("--timeout"), QString::number(seconds)} +
            arguments);
    // The extra ten seconds let the client reach its own limit first and report it: for 1500 ms it
    // is given 2 s, and is killed here only after 11.5 s.
    if (!client.waitForFinished(timeoutMs + 10000)) {
        client.kill();
        client.waitForFinished(1000);
        errorString_ = QStringLiteral("the AT-SPI client did not finish: %1").arg(arguments.join(QLatin1Char(' ')));
        return QByteArray();
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        errorString_ =
            QStringLiteral("the AT-SPI client failed (%1): %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(client.readAllStandardError()));
        return QByteArray();
    }
    const QByteArray output = client.readAllStandardOutput();
    // A client that succeeds without printing may leave a null array, which callers would take for
    // failure, so it becomes an empty one that is not null.
    return output.isNull() ? QByteArray("") : output;
}

// Expects one JSON object per output line. After a failed run the null output splits into a single
// blank line, which is skipped, so the list stays empty.
QList<AccessibleNode> ScreenReader::tree()
{
    const QByteArray output = run({QStringLiteral("tree")}, 30000);
    QList<AccessibleNode> nodes;
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        AccessibleNode node;
        node.depth = o.value(QStringLiteral("depth")).toInt();
        node.role = o.value(QStringLiteral("role")).toString();
        node.name = o.value(QStringLiteral("name")).toString();
        node.description = o.value(QStringLiteral("description")).toString();
        node.focused = o.value(QStringLiteral("focused")).toBool();
        // Goes through QVariant because toString() on a JSON number gives an empty string; 5
        // becomes "5" this way.
        node.value = o.value(QStringLiteral("value")).toVariant().toString();
        const QJsonArray actions = o.value(QStringLiteral("actions")).toArray();
        for (const QJsonValue &action : actions)
            node.actions << action.toString();
        nodes << node;
    }
    return nodes;
}

bool ScreenReader::press(const QString &name, int timeoutMs)
{
    return !run({QStringLiteral("press"), name}, timeoutMs).isNull();
}

bool ScreenReader::waitFor(const QString &name, int timeoutMs)
{
    return !run({QStringLiteral("wait"), name}, timeoutMs).isNull();
}

// The result points into nodes, so that list must stay alive and unchanged while it is used; do
// not pass a temporary.
const AccessibleNode *findNode(const QList<AccessibleNode> &nodes, const QString &name)
{
    for (const AccessibleNode &node : nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}
