// Settings: reading, checking and atomically replacing the program's settings file.
#include "settings/settings.h"

#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/eventfile.h"
#include "store/fileguard.h"

#include <QByteArrayList>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray NotificationsKey = QByteArrayLiteral("notifications");
const QByteArray SyncFolderKey = QByteArrayLiteral("sync-folder");
// Far more than any settings file takes: a larger file is not one of ours, and is not read.
constexpr qint64 LargestFile = 64 * 1024;

// Reads errno, so it must run before any other call that may change it.
QByteArray systemError()
{
    return QByteArray(std::strerror(errno));
}

// A key starts with a lowercase ASCII letter and goes on with lowercase letters, digits or
// hyphens: "sync-folder" passes, "Sync" and "2nd" do not. Both reading and writing hold keys to
// this, so what is written can be read again.
bool isKey(const QByteArray &key)
{
    if (key.isEmpty() || key.front() < 'a' || key.front() > 'z')
        return false;
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// Why value cannot stand on a line of the file as it is; empty when it can.
QByteArray unkeepable(const QByteArray &value)
{
    if (value.contains('\n') || value.contains('\r'))
        return "it holds a line break";
    if (value.contains('\0'))
        return "it holds a NUL byte";
    // readSettings() trims each value, so "/a " would come back as "/a".
    if (!value.isEmpty() && value.trimmed() != value)
        return "it begins or ends with a blank";
    return QByteArray();
}

// Appends to contents up to the end of the file. It also returns true once more than LargestFile
// bytes are in, so the caller must check the size before using them. On false, errno is that of
// the failed read.
bool readAll(int fd, QByteArray &contents)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        contents.append(buffer, got);
        if (contents.size() > LargestFile)
            return true;
    }
}

// Holds an exclusive lock of a directory while it lives: the settings file is replaced, not
// written in place, so a lock of the file itself would lock a file that is about to go.
class DirectoryLock
{
public:
    explicit DirectoryLock(const QByteArray &directory)
        : fd_(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // A copy changing its settings holds the lock for a few milliseconds; one that waits
        // longer than two seconds is stuck, and this one goes on without it.
        for (int attempt = 0; fd_ >= 0 && attempt < 200; ++attempt) {
            // Only a lock held elsewhere is worth waiting for: 200 tries with 10 ms between them
            // make the two seconds. Any other error ends the constructor at once, without the
            // lock.
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            QThread::msleep(10);
        }
    }
    ~DirectoryLock()
    {
        // Closing the descriptor gives up the flock() with it.
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    int fd_;
};

} // namespace

// updateSettings() decides by this whether anything is to be written, so a new field must be
// compared here too, or a change to it alone would be dropped.
bool Settings::operator==(const Settings &other) const
{
    return notifications == other.notifications && syncFolder == other.syncFolder && otherKeys == other.otherKeys;
}

QByteArray settingsPath(const QByteArray &storeFile)
{
    // The slash is kept: "/home/a/events" gives "/home/a/settings". Without a slash the index is
    // -1, left(0) is empty and the result is plain "settings".
    const qsizetype slash = storeFile.lastIndexOf('/');
    return storeFile.left(slash + 1) + "settings";
}

QByteArray programSettingsPath()
{
    return settingsPath(eventFilePath());
}

SettingsRead readSettings(const QByteArray &path)
{
    SettingsRead read;
    // Resets the settings, so that lines accepted before the bad one do not leave a half-read
    // mixture.
    const auto unsound = [&read](const QByteArray &why) {
        read.settings = Settings();
        read.problem = why;
        return read;
    };
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_NOFOLLOW
    // makes a symbolic link at the last part of the path fail with ELOOP.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return read;
    // Any failure but ENOENT counts as an existing file with a problem, so it is not taken for a
    // missing one.
    read.exists = true;
    if (fd < 0)
        return unsound(errno == ELOOP ? QByteArray("is a symbolic link") : "cannot be read (" + systemError() + ")");
    struct stat status
    {
    };
    QByteArray contents;
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool readable = regular && status.st_size <= LargestFile && readAll(fd, contents);
    // Taken before close(), which may change errno; used only when the read failed.
    const QByteArray readFailure = systemError();
    ::close(fd);
    if (!regular)
        return unsound("is not a regular file");
    // The second size counts when the file grew after fstat().
    if (status.st_size > LargestFile || contents.size() > LargestFile)
        return unsound("is too large for a settings file");
    if (!readable)
        return unsound("cannot be read (" + readFailure + ")");
    if (contents.contains('\0'))
        return unsound("is not a settings file (it holds NUL bytes)");

    const QByteArrayList lines = contents.split('\n');
    QByteArrayList seen;
    for (qsizetype number = 1; number <= lines.size(); ++number) {
        const QByteArray line = lines.at(number - 1).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray where = "line " + QByteArray::number(number);
        // The first '=' divides the line, so "sync-folder = /a=b" gives "/a=b". Without one, key
        // and value both become the whole line, which the check below refuses.
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (equals < 0 || !isKey(key))
            return unsound("is not a settings file (" + where + " is no \"key = value\")");
        // This covers unknown keys too, since every accepted key goes into seen.
        if (seen.contains(key))
            return unsound("is damaged (" + where + " sets " + key + " a second time)");
        seen.append(key);
        if (key == NotificationsKey) {
            if (value != "on" && value != "off")
                return unsound("is damaged (" + where + ": notifications is on or off, not \"" + value + "\")");
            read.settings.notifications = value == "on";
        } else if (key == SyncFolderKey) {
            if (!value.isEmpty() && !value.startsWith('/'))
                return unsound("is damaged (" + where + ": sync-folder is an absolute path)");
            read.settings.syncFolder = value;
        } else {
            // Unknown keys are kept in their order, so that updateSettings() writes them back
            // instead of losing them.
            read.settings.otherKeys.append({key, value});
        }
    }
    return read;
}

// A missing file gives the defaults silently; only a file with a problem is reported.
Settings loadSettings(const QByteArray &path)
{
    const SettingsRead read = readSettings(path);
    if (!read.problem.isEmpty())
        writeDiagnosticLine(path + ": " + read.problem + "; the default settings are used");
    return read.settings;
}

// Builds the whole file anew, so a user's own comment lines are not carried over. Values go in
// unescaped: updateSettings() must have checked them first.
QByteArray settingsText(const Settings &settings)
{
    QByteArray text = "# velmorin's settings: one \"key = value\" a line\n";
    text += NotificationsKey + " = " + (settings.notifications ? "on" : "off") + '\n';
    if (!settings.syncFolder.isEmpty())
        text += SyncFolderKey + " = " + settings.syncFolder + '\n';
    for (const auto &[key, value] : settings.otherKeys)
        text += key + " = " + value + '\n';
    return text;
}

// Runs change on a fresh read under the directory lock and replaces the file only if something
// differs. When the folder is missing, change may run twice, first on plain defaults, so it must
// be repeatable.
bool updateSettings(const QByteArray &path, const std::function<void(Settings &)> &change, QString *error)
{
    const auto fail = [error, &path](const QByteArray &why) {
        if (error)
            *error = QString::fromLocal8Bit(path + ": " + why);
        return false;
    };
    const QByteArray directory = directoryOf(path);
    const QByteArray refusal = directoryRefusal(directory);
    if (!refusal.isEmpty()) {
        if (error)
            *error = QString::fromLocal8Bit(refusal);
        return false;
    }
    struct stat status
    {
    };
    if (::stat(directory.constData(), &status) != 0 && errno == ENOENT) {
        // A change to the defaults needs no file, and no folder made for it.
        Settings settings;
        change(settings);
        if (settings == Settings())
            return true;
        // EEXIST means that another process made the folder in between, which serves as well.
        if (::mkdir(directory.constData(), 0700) != 0 && errno != EEXIST)
            return fail("cannot be written: its folder cannot be made (" + systemError() + ")");
    }

    // Comes after mkdir(), as it opens the folder, and before the read: held until the return, it
    // keeps another copy's change from falling between this read and the replacement.
    const DirectoryLock lock(directory);
    const SettingsRead read = readSettings(path);
    // Writing now would replace the user's damaged file with defaults plus this one change.
    if (!read.problem.isEmpty())
        return fail(read.problem + "; it is left as it is: correct or remove it, then try again");
    Settings settings = read.settings;
    change(settings);
    if (settings == read.settings)
        return true;

    // The same rule as in readSettings(), which would otherwise refuse the file written here.
    if (!settings.syncFolder.isEmpty() && !settings.syncFolder.startsWith('/'))
        return fail("the sync folder must be an absolute path");
    QByteArray why = unkeepable(settings.syncFolder);
    for (const auto &[key, value] : settings.otherKeys) {
        // The first reason found is kept for the message.
        if (why.isEmpty())
            why = isKey(key) ? unkeepable(value) : QByteArray("a key is not a word of letters, digits and '-'");
    }
    if (!why.isEmpty())
        return fail("a value cannot be kept there: " + why);
    const char *step = "";
    if (!replaceFileDurably(path, settingsText(settings), 0600, &step))
        return fail("cannot be written (" + QByteArray(step) + ": " + systemError() + ")");
    return true;
}
