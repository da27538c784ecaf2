// The daily safety copies: the soundness walk, the synced copy and the turn of the older copies.
#include "store/safetycopy.h"

#include "store/diagnostics.h"
#include "store/fileguard.h"
#include "store/store.h"

#include <gdbm.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {
// Where a copy is written before it takes its place; a leftover of a copy cut short is
// replaced by the next one.
const QByteArray temporarySuffix = QByteArrayLiteral(".backup.new");

// One line on standard error: what failed with path and why, errno's text unless a reason is given.
void report(const QByteArray &path, const char *what, const char *reason = nullptr)
{
    writeDiagnostic("safety copy not made, " + QByteArray(what) + ' ' + path + ": " +
                    (reason ? reason : std::strerror(errno)) + '\n');
}

// Whether a walk over the keys of the open class file ends, meets no key twice (a damaged
// bucket can make it go round) and reads every record.
bool walksWhole(const QString &className)
{
    std::unordered_set<int> seen;
    QByteArray record;
    for (int id = dbNextKey(className, 0); id != 0; id = dbNextKey(className, id)) {
        if (!seen.insert(id).second || !dbFetchInto(className, id, record))
            return false;
    }
    // The walk ends at GDBM's "not found"; any other error broke it off (dbNextKey said so).
    return gdbm_errno == GDBM_ITEM_NOT_FOUND || gdbm_errno == GDBM_NO_ERROR;
}

// Copies every byte from in to out; false with errno set when a read or a write failed.
bool copyBytes(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR)
                return false;
            if (put > 0)
                done += put;
        }
    }
}

// Writes the bytes of the event file at path to temporary, synced, with mode 0600. Neither is
// followed when it is a symbolic link, and only a regular file is read. False after a diagnostic line, temporary
// removed.
bool writeTemporary(const QByteArray &path, const QByteArray &temporary)
{
    const EventFileDescriptor file = openEventFile(path, false, false);
    if (file.fd < 0) {
        report(path, "open", file.refusal.isEmpty() ? nullptr : file.refusal.constData());
        return false;
    }
    const int in = file.fd;
    ::unlink(temporary.constData());
    const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        report(temporary, "create");
        ::close(in);
        return false;
    }
    const char *failed = !copyBytes(in, out) ? "write" : ::fsync(out) != 0 ? "sync" : nullptr;
    const int failure = errno;
    ::close(in);
    if (::close(out) != 0 && !failed)
        failed = "close";
    else
        errno = failure;
    if (failed) {
        report(temporary, failed);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// Moves every copy one place on, the oldest dropped, and the temporary into the first place;
// then syncs the directory so that the names are on disk too. At every moment the newest copy
// made before is under one of the names.
bool putInPlace(const QByteArray &temporary, const QByteArrayList &names, const QByteArray &directory)
{
    for (qsizetype place = names.size() - 1; place > 0; --place) {
        const QByteArray &from = names.at(place - 1);
        if (::rename(from.constData(), names.at(place).constData()) != 0 && errno != ENOENT) {
            report(from, "rename");
            ::unlink(temporary.constData());
            return false;
        }
    }
    if (::rename(temporary.constData(), names.constFirst().constData()) != 0) {
        report(temporary, "rename");
        ::unlink(temporary.constData());
        return false;
    }
    const int folder = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
} // namespace

QByteArrayList dbSafetyCopyPaths(const QString &className)
{
    const QByteArray file = dbFilePath(className);
    QByteArrayList paths{file + ".backup"};
    for (int place = 1; place < safetyCopiesKept; ++place)
        paths << file + ".backup." + QByteArray::number(place);
    return paths;
}

QDateTime dbNewestSafetyCopy(const QString &className)
{
    struct stat info;
    const QByteArray newest = dbSafetyCopyPaths(className).constFirst();
    if (::lstat(newest.constData(), &info) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
}

int dbMakeSafetyCopy(const QString &className)
{
    const QByteArray path = dbFilePath(className);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT)
        return 1;
    // Held until the end: no other copy of the program can write the file meanwhile, and
    // this one writes only through the store, which the open handle keeps out.
    if (!dbOpen(className, DbReader))
        return -1;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArrayLiteral(".") : path.left(qMax<qsizetype>(slash, 1));
    const QByteArray refusal = directoryRefusal(directory);
    if (!refusal.isEmpty()) {
        writeDiagnostic("safety copy not made: " + refusal + '\n');
        return -1;
    }
    int result = -1;
    if (!walksWhole(className)) {
        report(path, "walk", "the file is damaged");
    } else {
        const QByteArray temporary = path + temporarySuffix;
        if (writeTemporary(path, temporary) && putInPlace(temporary, dbSafetyCopyPaths(className), directory))
            result = 0;
    }
    dbClose(className);
    return result;
}

bool safetyCopyDue(const QDateTime &newest, const QDateTime &now, SafetyCopyMoment moment)
{
    if (!newest.isValid())
        return true;
    const qint64 hours = moment == SafetyCopyMoment::Start ? 24 : 12;
    const qint64 age = newest.secsTo(now);
    return age < 0 || age > hours * 3600;
}

int keepSafetyCopy(const QString &className, const QDateTime &now, SafetyCopyMoment moment)
{
    if (!safetyCopyDue(dbNewestSafetyCopy(className), now, moment))
        return 2;
    return dbMakeSafetyCopy(className);
}
