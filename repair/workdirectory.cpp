// RepairWork: the repair's private directory, the removal of what a repair cut short left, and the
// names of the files put aside.
#include "repair/workdirectory.h"

#include "store/durablefile.h"

#include <QDate>

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray WorkInfix = QByteArrayLiteral(".repair-");
constexpr qsizetype RandomPart = 6; // mkstemp()'s and mkdtemp()'s

bool isRandomPart(const QByteArray &part)
{
    if (part.size() != RandomPart)
        return false;
    for (const char c : part) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Whether the entry name of the directory open as folder is a regular file of the user's.
bool ownRegularFile(int folder, const char *name)
{
    struct stat info;
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

// Removes the regular files in the work directory name of folder, then the directory itself.
void removeWorkDirectory(int folder, const char *name)
{
    struct stat info;
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return;
    const int inside = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside < 0)
        return;
    if (DIR *entries = ::fdopendir(inside)) {
        while (const dirent *entry = ::readdir(entries)) {
            if (ownRegularFile(inside, entry->d_name))
                ::unlinkat(inside, entry->d_name, 0);
        }
        ::closedir(entries);
    } else {
        ::close(inside);
    }
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

} // namespace

RepairWork::RepairWork(const QByteArray &eventFile)
{
    QByteArray name = eventFile + WorkInfix + QByteArray(RandomPart, 'X');
    if (::mkdtemp(name.data()))
        path_ = name;
}

RepairWork::~RepairWork()
{
    if (path_.isEmpty())
        return;
    const int error = errno;
    const QByteArray directory = directoryOf(path_);
    const int folder = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        removeWorkDirectory(folder, path_.mid(path_.lastIndexOf('/') + 1).constData());
        ::close(folder);
    }
    errno = error;
}

void removeRepairLeftovers(const QByteArray &eventFile)
{
    removeLeftoverTemporaries(eventFile);
    const QByteArray directory = directoryOf(eventFile);
    const QByteArray base = eventFile.mid(eventFile.lastIndexOf('/') + 1);
    DIR *entries = ::opendir(directory.constData());
    if (!entries)
        return;
    const int folder = ::dirfd(entries);
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(base + '.'))
            continue;
        const QByteArray rest = name.mid(base.size() + 1);
        if (rest.startsWith(WorkInfix.mid(1)) && isRandomPart(rest.mid(WorkInfix.size() - 1))) {
            removeWorkDirectory(folder, entry->d_name);
        } else if ((rest == "new" || (isRandomPart(rest) && rest != "backup")) &&
                   ownRegularFile(folder, entry->d_name)) {
            // The fixed name of earlier versions' new file, and GDBM's recovery file made
            // beside the event file by earlier versions.
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

QByteArray unusedNameBeside(const QByteArray &eventFile, const char *label, const QDate &today)
{
    const QByteArray base = eventFile + '.' + label + '-' + today.toString(Qt::ISODate).toLatin1();
    QByteArray name = base;
    struct stat info;
    for (int n = 2; ::lstat(name.constData(), &info) == 0; ++n)
        name = base + '-' + QByteArray::number(n);
    return name;
}
