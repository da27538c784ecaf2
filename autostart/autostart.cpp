// Start at login: the user's autostart entry, made from the program's desktop entry.
#include "autostart/autostart.h"

#include "builtindesktopentry.h"
#include "store/durablefile.h"
#include "store/fileguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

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

// The bytes of the regular file at path, through a link the user made; none, with errno set, when
// it is missing (ENOENT), no regular file (EINVAL; a FIFO there is never waited on) or unreadable.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    const RegularFile opened = openRegularFile(QFile::encodeName(path), O_RDONLY, LinkInPlace::Follow);
    if (opened.fd < 0) {
        if (!opened.refusal.isEmpty())
            errno = EINVAL;
        return std::nullopt;
    }
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        errno = EIO;
        return std::nullopt;
    }
    return file.readAll();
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
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> text = readRegularFile(path);
    if (!text)
        // Unreadable, yet there: the desktop may well start the program.
        return errno != ENOENT && errno != ENOTDIR && errno != EINVAL;
    for (const QByteArray &line : entryGroupLines(*text)) {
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
    // A fresh file with its mode given (others may read it, only the user may change its Exec=),
    // renamed into place: a symbolic link there is replaced, never written through.
    const char *failedStep = "";
    if (!replaceFileDurably(QFile::encodeName(path), desktopEntryForAutostart(), 0644, &failedStep)) {
        *error = QStringLiteral("cannot write %1 (%2): %3")
                     .arg(path, QString::fromLatin1(failedStep), QString::fromLocal8Bit(std::strerror(errno)));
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
    if (const std::optional<QByteArray> text = installed.isEmpty() ? std::nullopt : readRegularFile(installed))
        return autostartEntryFrom(*text);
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
