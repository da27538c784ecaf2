// Start at login: the user's autostart entry, made from the program's desktop entry.
#include "autostart/autostart.h"

#include "builtindesktopentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace {

const QString EntryName = QStringLiteral("org.velmorin.Velmorin.desktop");
const QByteArray EntryGroup = QByteArrayLiteral("[Desktop Entry]");
const QByteArray EnabledKey = QByteArrayLiteral("X-GNOME-Autostart-enabled");
const QByteArray HiddenKey = QByteArrayLiteral("Hidden");
const QByteArray ExecKey = QByteArrayLiteral("Exec");

QString absoluteDirectoryFromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A relative path in an XDG base directory variable is invalid and to be ignored.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// The key of a "key=value" line (spaces around the key dropped), or empty for any other line.
QByteArray keyOf(const QByteArray &line)
{
    const int equals = line.indexOf('=');
    return equals <= 0 || line.startsWith('#') ? QByteArray() : line.left(equals).trimmed();
}

QByteArray valueOf(const QByteArray &line)
{
    return line.mid(line.indexOf('=') + 1).trimmed();
}

// The lines of the [Desktop Entry] group with their keys, for reading.
QList<QByteArray> entryGroupLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    bool inGroup = false;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith('['))
            inGroup = line.trimmed() == EntryGroup;
        else if (inGroup)
            lines.append(line);
    }
    return lines;
}

bool makeMissingDirectories(const QString &path, QString *error)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeMissingDirectories(parent, error))
        return false;
    if (QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        QFileInfo(path).isDir())
        return true;
    *error = QStringLiteral("cannot make the folder %1").arg(path);
    return false;
}

} // namespace

QString autostartEntryPath()
{
    QString configHome = absoluteDirectoryFromEnvironment("XDG_CONFIG_HOME");
    if (configHome.isEmpty()) {
        const QString home = absoluteDirectoryFromEnvironment("HOME");
        if (home.isEmpty())
            return QString();
        configHome = home + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/autostart/") + EntryName;
}

bool autostartEnabled()
{
    const QString path = autostartEntryPath();
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true; // it exists, so the desktop may well start the program
    for (const QByteArray &line : entryGroupLines(file.readAll())) {
        const QByteArray key = keyOf(line);
        if ((key == HiddenKey && valueOf(line) == "true") || (key == EnabledKey && valueOf(line) == "false"))
            return false;
    }
    return true;
}

bool enableAutostart(QString *error)
{
    const QString path = autostartEntryPath();
    if (path.isEmpty()) {
        *error = QStringLiteral("cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is an "
                                "absolute path");
        return false;
    }
    if (!makeMissingDirectories(QFileInfo(path).path(), error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(desktopEntryForAutostart());
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool disableAutostart(QString *error)
{
    const QString path = autostartEntryPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.remove()) {
        *error = QStringLiteral("cannot remove %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString installedDesktopEntryPath()
{
    const QString relative = QStringLiteral("/applications/") + EntryName;
    QStringList dataDirectories{QCoreApplication::applicationDirPath() + QStringLiteral("/" VELMORIN_BIN_TO_DATA)};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &directory : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(directory))
            dataDirectories.append(directory);
    }
    for (const QString &directory : std::as_const(dataDirectories)) {
        const QString path = QDir::cleanPath(directory + relative);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QByteArray desktopEntryForAutostart()
{
    const QString installed = installedDesktopEntryPath();
    QFile file(installed);
    if (!installed.isEmpty() && file.open(QIODevice::ReadOnly))
        return autostartEntryFrom(file.readAll());
    // Not installed: the program is started by the path it runs from now.
    return autostartEntryFrom(QByteArray(builtInDesktopEntry), execArgument(QCoreApplication::applicationFilePath()));
}

QByteArray autostartEntryFrom(const QByteArray &desktopEntry, const QString &exec)
{
    QList<QByteArray> lines = desktopEntry.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QList<QByteArray> result;
    bool inGroup = false;
    bool done = false;
    const auto closeGroup = [&] {
        if (inGroup && !done) {
            // Before the blank lines that end the group.
            int at = result.size();
            while (at > 0 && result.at(at - 1).trimmed().isEmpty())
                --at;
            result.insert(at, EnabledKey + "=true");
            done = true;
        }
    };
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.startsWith('[')) {
            closeGroup();
            inGroup = line.trimmed() == EntryGroup;
            result.append(line);
            continue;
        }
        const QByteArray key = keyOf(line);
        if (inGroup && (key == EnabledKey || key == HiddenKey))
            continue;
        if (inGroup && key == ExecKey && !exec.isEmpty()) {
            result.append(ExecKey + '=' + exec.toUtf8());
            continue;
        }
        result.append(line);
    }
    closeGroup();
    return result.join('\n') + '\n';
}

QString execArgument(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = !program.isEmpty();
    for (const QChar c : program)
        plain = plain && !reserved.contains(c);
    QString argument = program;
    if (!plain) {
        QString quoted;
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // A literal percent sign is doubled, lest it read as a field code; and the key's value is a
    // string, in which a backslash is written twice.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return argument;
}
