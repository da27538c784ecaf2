// The way back from a damaged event file: a copy aside, GDBM's own recovery, and a check of every record.
#include "repair/repair.h"
#include "repair/restore.h"
#include "repair/workdirectory.h"

#include "events/counted.h"
#include "events/event.h"
#include "runningcopy/storeguard.h"
#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/fileend.h"
#include "store/fileguard.h"
#include "store/gdbmhandle.h"
#include "store/keywalk.h"

#include <QFile>
#include <QtEndian>

#include <gdbm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString text(const QByteArray &path)
{
    return QFile::decodeName(path);
}

QString gdbmReason()
{
    return QString::fromUtf8(gdbm_strerror(gdbm_errno));
}

// Every key of the open file with its value, read once each; a walk that comes back to a key,
// or goes on past what the file can hold, ends there. complete is false when the walk did not
// reach the end of the keys.
std::vector<std::pair<QByteArray, QByteArray>> readRecords(GDBM_FILE file, bool &complete)
{
    std::vector<std::pair<QByteArray, QByteArray>> records;
    std::set<QByteArray> seen;
    const qint64 bound = keyWalkBound(gdbm_fdesc(file));
    complete = false;
    datum key = gdbm_firstkey(file);
    for (FetchedData data(key.dptr); data; data.reset(key.dptr)) {
        QByteArray name(data.get(), key.dsize);
        if (!seen.insert(name).second || qint64(records.size()) > bound)
            return records;
        const datum value = gdbm_fetch(file, key);
        const FetchedData valueData(value.dptr);
        if (valueData)
            records.emplace_back(name, QByteArray(valueData.get(), value.dsize));
        key = gdbm_nextkey(file, key);
    }
    complete = gdbm_errno == GDBM_ITEM_NOT_FOUND || gdbm_errno == GDBM_NO_ERROR;
    return records;
}

// Copies the file at from to a new file to (never one that exists, nor through a link) with mode
// 0600, synced. False with errno set; a part written is left for the caller to name.
bool copyFile(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0 && ::fchmod(out, 0600) == 0 && copyAll(in, out) && ::fsync(out) == 0;
    const int error = errno;
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && ok)
        return false;
    errno = error;
    return ok;
}

// The name of the copy aside: never one that exists.
QByteArray asideName(const QByteArray &path, const QDate &today)
{
    const QByteArray base = path + ".damaged-" + today.toString(Qt::ISODate).toLatin1();
    QByteArray name = base;
    struct stat info;
    for (int n = 2; ::lstat(name.constData(), &info) == 0; ++n)
        name = base + '-' + QByteArray::number(n);
    return name;
}

} // namespace

bool isSoundEventRecord(const QByteArray &record)
{
    const Event event(1, record);
    return event.type() >= Event::Individual && event.type() <= Event::Yearly && event.hour() < 24 &&
           event.minute() < 60 && event.encode() == record;
}

RepairReport repairEventFile(const QByteArray &path, const QDate &today)
{
    RepairReport report;
    const auto fail = [&report](const QString &line) {
        report.status = 1;
        report.lines << line;
        return report;
    };

    // Where the program writes nothing, neither does its repair, nor does it make a lock there.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray refusal = directoryRefusal(slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1)));
    if (!refusal.isEmpty())
        return fail(QString::fromLocal8Bit(refusal));

    // The running program's own guard: while it holds it, it may write the file.
    StoreGuard guard(path);
    switch (guard.take()) {
    case StoreGuard::Held:
        break;
    case StoreGuard::HeldElsewhere:
        return fail(QStringLiteral("the program is running for %1; close it and repair again").arg(text(path)));
    case StoreGuard::Unguarded:
        return fail(QStringLiteral("the lock beside %1 cannot be used (%2), so a running program cannot be ruled out; "
                                   "nothing was changed")
                        .arg(text(path), QString::fromLocal8Bit(guard.problem())));
    }

    const EventFileDescriptor opened = openEventFile(path, false, false);
    if (opened.fd < 0) {
        if (!opened.refusal.isEmpty())
            return fail(text(path) + QLatin1Char(' ') + QString::fromUtf8(opened.refusal));
        return fail(
            QStringLiteral("%1 cannot be opened: %2").arg(text(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A file that is no GDBM file at all is not the program's: it is left as it is.
    const bool gdbmFile = startsAsGdbmFile(opened.fd);
    ::close(opened.fd);
    if (!gdbmFile)
        return fail(QStringLiteral("%1 is not a GDBM file, so not an event file; nothing was changed").arg(text(path)));

    // Whatever an earlier repair cut short left behind goes; this one works in a directory of
    // its own, removed however it ends, and the event file is only replaced at the end.
    removeRepairLeftovers(path);
    const RepairWork work(path);
    if (!work.isOpen())
        return fail(QStringLiteral("a work directory beside %1 could not be made: %2; nothing was changed")
                        .arg(text(path), QString::fromLocal8Bit(std::strerror(errno))));
    // The copy aside gets its name only once it is whole.
    const QByteArray aside = asideName(path, today);
    const QByteArray damaged = work.file("damaged");
    if (!copyFile(path, damaged) || ::link(damaged.constData(), aside.constData()) != 0)
        return fail(QStringLiteral("%1 could not be copied aside to %2: %3; nothing was changed")
                        .arg(text(path), text(aside), QString::fromLocal8Bit(std::strerror(errno))));
    report.lines << QStringLiteral("the damaged file is kept as %1").arg(text(aside));

    // GDBM's recovery works on a copy of its own, and makes its temporary file beside it.
    QByteArray name = work.file("recovering");
    if (!copyFile(damaged, name))
        return fail(QStringLiteral("%1 could not be copied for its recovery: %2; nothing else was changed")
                        .arg(text(path), QString::fromLocal8Bit(std::strerror(errno))));
    std::vector<std::pair<QByteArray, QByteArray>> records;
    bool complete = true;
    if (GdbmHandle file{gdbm_open(name.data(), 0, GDBM_WRITER, 0600, nullptr)}) {
        gdbm_recovery recovery{};
        if (gdbm_recover(file.get(), &recovery, GDBM_RCVR_FORCE) == 0) {
            report.lines << QStringLiteral("GDBM's recovery: %1 keys recovered, %2 keys and %3 buckets lost, "
                                           "%4 keys found twice")
                                .arg(recovery.recovered_keys)
                                .arg(recovery.failed_keys)
                                .arg(recovery.failed_buckets)
                                .arg(recovery.duplicate_keys);
        } else {
            report.lines << QStringLiteral("GDBM's recovery failed (%1); the records that can be read are kept")
                                .arg(gdbmReason());
        }
        records = readRecords(file.get(), complete);
    } else {
        report.lines << QStringLiteral("GDBM cannot open it (%1): no event could be recovered").arg(gdbmReason());
    }
    if (!complete)
        report.lines << QStringLiteral("the file could not be read to its end; the records before that are kept");

    // The records the program can read as events go into a new file, which then takes the
    // damaged one's place at once.
    FreshTemporary fresh(path, 0600);
    GdbmHandle file(fresh.isOpen() ? gdbm_fd_open(fresh.releaseFd(), fresh.path().constData(), 0,
                                                  GDBM_NEWDB | GDBM_CLOEXEC | GDBM_CLOERROR, nullptr)
                                   : nullptr);
    if (!file)
        return fail(QStringLiteral("a new event file could not be made: %1").arg(gdbmReason()));
    int kept = 0;
    qint32 highest = 0;
    QStringList dropped;
    bool written = true;
    for (const auto &[key, value] : records) {
        if (key == FreeListKey || key == MaxUsedKey)
            continue;
        const qint32 id = key.size() == 4 ? qFromLittleEndian<qint32>(key.constData()) : 0;
        if (id > 0 && isSoundEventRecord(value)) {
            written = written && gdbm_store(file.get(), gdbmDatum(key), gdbmDatum(value), GDBM_REPLACE) == 0;
            ++kept;
            highest = std::max(highest, id);
        } else {
            dropped << (key.size() == 4 ? QString::number(id) : QStringLiteral("a key of %1 bytes").arg(key.size()));
        }
    }
    written = written && gdbm_store(file.get(), gdbmDatum(FreeListKey), gdbmDatum(QByteArray()), GDBM_REPLACE) == 0 &&
              gdbm_store(file.get(), gdbmDatum(MaxUsedKey), gdbmDatum(bigEndian(highest)), GDBM_REPLACE) == 0 &&
              gdbm_sync(file.get()) == 0;
    file.reset();
    // GDBM has synced the file; the rename and the directory's sync put it in place for good.
    if (!written || (!fresh.commit() && !fresh.replaced()))
        return fail(QStringLiteral("the repaired file could not be written: %1").arg(gdbmReason()));
    report.lines << QStringLiteral("kept %1, dropped %2%3")
                        .arg(counted(kept, "event"))
                        .arg(dropped.size())
                        .arg(dropped.isEmpty() ? QString()
                                               : QStringLiteral(" (ids: %1)").arg(dropped.join(QStringLiteral(", "))));
    report.lines << QStringLiteral("the free list is empty and the highest id is %1").arg(highest);
    // What was kept may be less than a daily copy holds (seen: 1 event kept, 10 in the copy).
    report.lines << newestSoundCopyLine(path);
    return report;
}
