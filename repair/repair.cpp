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
#include <optional>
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

// The records read back from the damaged file, and what GDBM's recovery said of it.
struct Recovered
{
    std::vector<std::pair<QByteArray, QByteArray>> records;
    QStringList lines;
};

// Why the file at path must not be repaired, said to the user; none when it may. Where the
// program writes nothing, neither does its repair (nor does it make a lock there); while the
// running program holds its guard, which guard then takes, it may write the file; and a file
// that is no GDBM file at all is not the program's.
std::optional<QString> refusalToRepair(const QByteArray &path, StoreGuard &guard)
{
    const QByteArray refusal = directoryRefusal(directoryOf(path));
    if (!refusal.isEmpty())
        return QString::fromLocal8Bit(refusal);
    switch (guard.take()) {
    case StoreGuard::Held:
        break;
    case StoreGuard::HeldElsewhere:
        return QStringLiteral("the program is running for %1; close it and repair again").arg(text(path));
    case StoreGuard::Unguarded:
        return QStringLiteral("the lock beside %1 cannot be used (%2), so a running program cannot be ruled out; "
                              "nothing was changed")
            .arg(text(path), QString::fromLocal8Bit(guard.problem()));
    }
    const EventFileDescriptor opened = openEventFile(path, false, false);
    if (opened.fd < 0) {
        if (!opened.refusal.isEmpty())
            return text(path) + QLatin1Char(' ') + QString::fromUtf8(opened.refusal);
        return QStringLiteral("%1 cannot be opened: %2").arg(text(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
    const bool gdbmFile = startsAsGdbmFile(opened.fd);
    ::close(opened.fd);
    if (!gdbmFile)
        return QStringLiteral("%1 is not a GDBM file, so not an event file; nothing was changed").arg(text(path));
    return std::nullopt;
}

// Copies the file at path into the work directory as damaged, then links it in as aside, so
// that the copy aside gets its name only once it is whole. False with errno set.
bool keepAside(const QByteArray &path, const QByteArray &damaged, const QByteArray &aside)
{
    return copyFile(path, damaged) && ::link(damaged.constData(), aside.constData()) == 0;
}

// Runs GDBM's recovery on the file at recovering (a copy of the damaged file, beside which GDBM
// makes its temporary file) and reads back every record it then holds.
Recovered recover(QByteArray recovering)
{
    Recovered recovered;
    bool complete = true;
    if (GdbmHandle file{gdbm_open(recovering.data(), 0, GDBM_WRITER, 0600, nullptr)}) {
        gdbm_recovery recovery{};
        if (gdbm_recover(file.get(), &recovery, GDBM_RCVR_FORCE) == 0) {
            recovered.lines << QStringLiteral("GDBM's recovery: %1 recovered, %2 and %3 lost, %4 found twice")
                                   .arg(counted(qint64(recovery.recovered_keys), "key"),
                                        counted(qint64(recovery.failed_keys), "key"),
                                        counted(qint64(recovery.failed_buckets), "bucket"),
                                        counted(qint64(recovery.duplicate_keys), "key"));
        } else {
            recovered.lines << QStringLiteral("GDBM's recovery failed (%1); the records that can be read are kept")
                                   .arg(gdbmReason());
        }
        recovered.records = readRecords(file.get(), complete);
    } else {
        recovered.lines << QStringLiteral("GDBM cannot open it (%1): no event could be recovered").arg(gdbmReason());
    }
    if (!complete)
        recovered.lines << QStringLiteral("the file could not be read to its end; the records before that are kept");
    return recovered;
}

// What went into the new file.
struct Kept
{
    int events = 0;
    qint32 highest = 0;
    QStringList dropped; // the ids (or key sizes) of the records left out
};

// Writes the records that are sound events, with an empty free list and the highest id kept, to
// a new file that then takes the place of the file at path at once. None when it could not be
// written; path is then as it was.
std::optional<Kept> replaceWithSoundRecords(const QByteArray &path,
                                            const std::vector<std::pair<QByteArray, QByteArray>> &records)
{
    FreshTemporary fresh(path, 0600);
    GdbmHandle file(fresh.isOpen() ? gdbm_fd_open(fresh.releaseFd(), fresh.path().constData(), 0,
                                                  GDBM_NEWDB | GDBM_CLOEXEC | GDBM_CLOERROR, nullptr)
                                   : nullptr);
    if (!file)
        return std::nullopt;
    Kept kept;
    bool written = true;
    for (const auto &[key, value] : records) {
        if (key == FreeListKey || key == MaxUsedKey)
            continue;
        const qint32 id = key.size() == 4 ? qFromLittleEndian<qint32>(key.constData()) : 0;
        if (id > 0 && isSoundEventRecord(value)) {
            written = written && gdbm_store(file.get(), gdbmDatum(key), gdbmDatum(value), GDBM_REPLACE) == 0;
            ++kept.events;
            kept.highest = std::max(kept.highest, id);
        } else {
            kept.dropped << (key.size() == 4 ? QString::number(id)
                                             : QStringLiteral("a key of %1 bytes").arg(key.size()));
        }
    }
    written = written && gdbm_store(file.get(), gdbmDatum(FreeListKey), gdbmDatum(QByteArray()), GDBM_REPLACE) == 0 &&
              gdbm_store(file.get(), gdbmDatum(MaxUsedKey), gdbmDatum(bigEndian(kept.highest)), GDBM_REPLACE) == 0 &&
              gdbm_sync(file.get()) == 0;
    file.reset();
    // GDBM has synced the file; the rename and the directory's sync put it in place for good.
    if (!written || (!fresh.commit() && !fresh.replaced()))
        return std::nullopt;
    return kept;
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

    StoreGuard guard(path);
    if (const std::optional<QString> refusal = refusalToRepair(path, guard))
        return fail(*refusal);

    // Whatever an earlier repair cut short left behind goes; this one works in a directory of
    // its own, removed however it ends, and the event file is only replaced at the end.
    removeRepairLeftovers(path);
    const RepairWork work(path);
    if (!work.isOpen())
        return fail(QStringLiteral("a work directory beside %1 could not be made: %2; nothing was changed")
                        .arg(text(path), QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray aside = unusedNameBeside(path, "damaged", today);
    const QByteArray damaged = work.file("damaged");
    if (!keepAside(path, damaged, aside))
        return fail(QStringLiteral("%1 could not be copied aside to %2: %3; nothing was changed")
                        .arg(text(path), text(aside), QString::fromLocal8Bit(std::strerror(errno))));
    report.lines << QStringLiteral("the damaged file is kept as %1").arg(text(aside));

    const QByteArray recovering = work.file("recovering");
    if (!copyFile(damaged, recovering))
        return fail(QStringLiteral("%1 could not be copied for its recovery: %2; nothing else was changed")
                        .arg(text(path), QString::fromLocal8Bit(std::strerror(errno))));
    const Recovered recovered = recover(recovering);
    report.lines << recovered.lines;

    const std::optional<Kept> kept = replaceWithSoundRecords(path, recovered.records);
    if (!kept)
        return fail(QStringLiteral("the repaired file could not be written: %1").arg(gdbmReason()));
    report.lines << QStringLiteral("kept %1, dropped %2%3")
                        .arg(counted(kept->events, "event"))
                        .arg(kept->dropped.size())
                        .arg(kept->dropped.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (ids: %1)").arg(kept->dropped.join(QStringLiteral(", "))));
    report.lines << QStringLiteral("the free list is empty and the highest id is %1").arg(kept->highest);
    // What was kept may be less than a daily copy holds (seen: 1 event kept, 10 in the copy).
    report.lines << newestSoundCopyLine(path);
    return report;
}
