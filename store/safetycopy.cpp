// The daily safety copies: the soundness walk, the synced copy and the turn of the older copies.
#include "store/safetycopy.h"

#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/fileguard.h"
#include "store/store.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {
// The name a copy was written under before copies were written to fresh temporaries; a leftover
// of a copy cut short is removed.
const QByteArray OldTemporarySuffix = QByteArrayLiteral(".backup.new");

// One line on standard error: what failed with path and why, errno's text unless a reason is given.
void report(const QByteArray &path, const char *what, const char *reason = nullptr)
{
    writeDiagnosticLine("safety copy not made, " + QByteArray(what) + ' ' + path + ": " +
                        (reason ? reason : std::strerror(errno)));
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
    // A walk that broke off or went round ends like one at the last key (dbNextKey said why).
    return dbWalkEnd() == DbWalkEnd::Done;
}

// Removes what copies cut short by a kill or a power cut left behind.
void removeLeftovers(const QByteArray &path, const QByteArray &newest)
{
    removeLeftoverTemporaries(newest);
    const QByteArray old = path + OldTemporarySuffix;
    struct stat info;
    if (::lstat(old.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        ::unlink(old.constData());
}

// Writes the bytes of the event file at path to temporary and syncs it. The event file is not
// followed when it is a symbolic link, and only a regular file is read. False after a
// diagnostic line.
bool writeTemporary(const QByteArray &path, FreshTemporary &temporary)
{
    if (!temporary.isOpen()) {
        report(temporary.target(), "create a temporary for");
        return false;
    }
    const EventFileDescriptor file = openEventFile(path, false, false);
    if (file.fd < 0) {
        report(path, "open", file.refusal.isEmpty() ? nullptr : file.refusal.constData());
        return false;
    }
    const bool copied = copyAll(file.fd, temporary.fd());
    const int failure = errno;
    ::close(file.fd);
    errno = failure;
    if (!copied) {
        report(temporary.path(), "write");
        return false;
    }
    if (!temporary.syncAndClose()) {
        report(temporary.path(), temporary.failedStep());
        return false;
    }
    return true;
}

// Moves every copy one place on, the oldest dropped, and the temporary into the first place;
// the directory is synced so that the names are on disk too. At every moment the newest copy
// made before is under one of the names.
bool putInPlace(FreshTemporary &temporary, const QByteArrayList &names)
{
    for (qsizetype place = names.size() - 1; place > 0; --place) {
        const QByteArray &from = names.at(place - 1);
        if (::rename(from.constData(), names.at(place).constData()) != 0 && errno != ENOENT) {
            report(from, "rename");
            return false;
        }
    }
    if (!temporary.commit() && !temporary.replaced()) {
        report(temporary.path(), "rename");
        return false;
    }
    return true;
}
} // namespace

QByteArrayList dbSafetyCopyPaths(const QString &className)
{
    const QByteArray file = dbFilePath(className);
    QByteArrayList paths{file + ".backup"};
    for (int place = 1; place < SafetyCopiesKept; ++place)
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
    const QByteArray refusal = directoryRefusal(directoryOf(path));
    if (!refusal.isEmpty()) {
        writeDiagnosticLine("safety copy not made: " + refusal);
        return -1;
    }
    int result = -1;
    if (!walksWhole(className)) {
        report(path, "walk", "the file is damaged");
    } else {
        // Only the running copy of the program makes safety copies, under its guard and the
        // file's reader lock: a temporary beside the copies is one that an earlier run left.
        const QByteArrayList names = dbSafetyCopyPaths(className);
        removeLeftovers(path, names.constFirst());
        FreshTemporary temporary(names.constFirst(), 0600);
        if (writeTemporary(path, temporary) && putInPlace(temporary, names))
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
