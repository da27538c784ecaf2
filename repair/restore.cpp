// Restoring a safety copy: the soundness check of a copy, and the copy put in the event file's place.
#include "repair/restore.h"
#include "repair/workdirectory.h"

#include "events/counted.h"
#include "runningcopy/storeguard.h"
#include "store/durablefile.h"
#include "store/fileend.h"
#include "store/fileguard.h"
#include "store/gdbmhandle.h"
#include "store/keywalk.h"

#include <QFile>
#include <QtEndian>

#include <gdbm.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString text(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// Reads errno at the moment of the call, so it has to run before any other call that may set errno
// again.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// The result starts out unsound and turns sound only after the walk has passed its last test, so
// each early return needs to set nothing but the problem.
CopyCheck checkEventCopy(const QByteArray &path)
{
    CopyCheck check;
    const EventFileDescriptor opened = openEventFile(path, false, false);
    if (opened.fd < 0) {
        check.problem = opened.refusal.isEmpty() ? systemReason() : QString::fromUtf8(opened.refusal);
        return check;
    }
    // The time is taken from the open descriptor rather than the path, so it belongs to the very
    // file that is walked; if fstat() fails, madeAt stays a null date.
    struct stat info;
    if (::fstat(opened.fd, &info) == 0)
        check.madeAt = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
    if (!startsAsGdbmFile(opened.fd)) {
        ::close(opened.fd);
        check.problem = QStringLiteral("it is not a GDBM file");
        return check;
    }
    // GDBM_CLOERROR has GDBM close the descriptor even when the open fails, so from here on
    // nothing may close opened.fd by hand.
    const GdbmHandle file(
        gdbm_fd_open(opened.fd, path.constData(), 0, GDBM_READER | GDBM_CLOEXEC | GDBM_CLOERROR, nullptr));
    if (!file) {
        check.problem = QString::fromUtf8(gdbm_strerror(gdbm_errno));
        return check;
    }
    KeyWalk walk(gdbm_fdesc(file.get()));
    datum key = gdbm_firstkey(file.get());
    // data owns the key's memory and is reset only after gdbm_nextkey() has used the old key to
    // find the next one; freeing it earlier would hand GDBM a dangling pointer.
    for (FetchedData data(key.dptr); data; data.reset(key.dptr)) {
        // Damage can make the key chain loop. Keys of four bytes are remembered as ids and a
        // repeat ends the walk; for other key sizes only step() can end it here.
        if (!walk.step() || (key.dsize == 4 && !walk.firstVisit(qFromLittleEndian<qint32>(data.get())))) {
            check.problem = QStringLiteral("a walk over its keys comes back to a key it has met");
            return check;
        }
        const datum value = gdbm_fetch(file.get(), key);
        // The value is fetched just to prove it readable and is freed at once. GDBM returns a
        // non-null pointer for an empty record too, so only a failed read ends up here.
        if (!FetchedData(value.dptr)) {
            check.problem =
                QStringLiteral("a record cannot be read: %1").arg(QString::fromUtf8(gdbm_strerror(gdbm_errno)));
            return check;
        }
        if (key.dsize == 4)
            ++check.events;
        key = gdbm_nextkey(file.get(), key);
    }
    // GDBM returns a null key both at the end and on an error, and only gdbm_errno tells them
    // apart. A database without keys passes as sound with 0 events.
    if (gdbm_errno != GDBM_ITEM_NOT_FOUND && gdbm_errno != GDBM_NO_ERROR) {
        check.problem =
            QStringLiteral("it cannot be read to its end: %1").arg(QString::fromUtf8(gdbm_strerror(gdbm_errno)));
        return check;
    }
    check.sound = true;
    return check;
}

bool isSafetyCopyName(const QString &name)
{
    return name == QLatin1String("backup") || name == QLatin1String("backup.1") || name == QLatin1String("backup.2");
}

QString newestSoundCopyLine(const QByteArray &path)
{
    // The order of this list decides which copy is newest; modification times are not compared.
    // The names must stay in step with isSafetyCopyName().
    for (const char *name : {"backup", "backup.1", "backup.2"}) {
        const QByteArray copy = path + '.' + name;
        struct stat info;
        if (::lstat(copy.constData(), &info) != 0)
            continue;
        const CopyCheck check = checkEventCopy(copy);
        if (!check.sound)
            continue;
        return QStringLiteral("the newest sound safety copy, %1, made %2, holds %3; velmorin --restore %4 puts it "
                              "back (the present file is kept aside)")
            .arg(text(copy), check.madeAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")), counted(check.events, "event"),
                 QString::fromLatin1(name));
    }
    return QStringLiteral("there is no sound safety copy beside %1").arg(text(path));
}

RepairReport restoreSafetyCopy(const QByteArray &path, const QString &name, const QDate &today)
{
    RepairReport report;
    // Hands back a copy of the whole report, so a line already gathered, such as the name of the
    // file kept aside, still reaches the user along with the failure.
    const auto fail = [&report](const QString &line) {
        report.status = 1;
        report.lines << line;
        return report;
    };
    const QByteArray copy = path + '.' + QFile::encodeName(name);

    // Where the program writes nothing, neither does a restore.
    const QByteArray refusal = directoryRefusal(directoryOf(path));
    if (!refusal.isEmpty())
        return fail(QString::fromLocal8Bit(refusal));
    // The running program's own guard: while it holds it, it may write the file.
    StoreGuard guard(path);
    // guard stays in scope until the function returns, so it spans the check of the copy, the link
    // and the replacement.
    switch (guard.take()) {
    case StoreGuard::Held:
        break;
    case StoreGuard::HeldElsewhere:
        return fail(QStringLiteral("the program is running for %1; close it and restore again").arg(text(path)));
    case StoreGuard::Unguarded:
        return fail(QStringLiteral("the lock beside %1 cannot be used (%2), so a running program cannot be ruled out; "
                                   "nothing was changed")
                        .arg(text(path), QString::fromLocal8Bit(guard.problem())));
    }

    const CopyCheck check = checkEventCopy(copy);
    if (!check.sound)
        return fail(QStringLiteral("the safety copy %1 cannot be put back: %2; nothing was changed")
                        .arg(text(copy), check.problem));

    // The present file, damaged or not, stays under a name of its own.
    struct stat info;
    // With no event file present there is nothing to keep aside, and the restore goes on.
    if (::lstat(path.constData(), &info) == 0) {
        const QByteArray aside = unusedNameBeside(path, "replaced", today);
        // A hard link gives the present file a second name without moving it, so path never goes
        // missing; the later rename takes over only the name path. link() fails if aside already
        // exists, so it cannot overwrite.
        if (::link(path.constData(), aside.constData()) != 0)
            return fail(QStringLiteral("%1 could not be kept aside as %2: %3; nothing was changed")
                            .arg(text(path), text(aside), systemReason()));
        report.lines << QStringLiteral("the event file as it was is kept as %1").arg(text(aside));
    }

    // A copy of the copy takes the file's place in one rename.
    FreshTemporary fresh(path, 0600);
    const int in = ::open(copy.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool copied = fresh.isOpen() && in >= 0 && copyAll(in, fresh.fd());
    if (in >= 0)
        ::close(in);
    // If copying failed, commit() is never reached. A commit() that fails after the replacement
    // still counts as success, because the new file is already at path and the message below would
    // be untrue.
    if (!copied || (!fresh.commit() && !fresh.replaced()))
        return fail(QStringLiteral("the safety copy %1 could not be put in place: %2; the event file is as it was")
                        .arg(text(copy), systemReason()));
    report.lines << QStringLiteral("the safety copy %1 (made %2, %3) is now the event file %4")
                        .arg(text(copy), check.madeAt.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                             counted(check.events, "event"), text(path));
    return report;
}
