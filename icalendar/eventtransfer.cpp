// The export and import of the event file as the command line and the menu run them.
#include "icalendar/eventtransfer.h"

#include "dates/clock.h"
#include "events/counted.h"
#include "events/event.h"
#include "events/scheduler.h"
#include "events/storedevents.h"
#include "icalendar/calendarexport.h"
#include "icalendar/calendarimport.h"
#include "store/durablefile.h"
#include "store/eventfile.h"
#include "store/fileguard.h"
#include "store/store.h"
#include "store/transaction.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many events an import hands to its transaction at a time: the encoded records wait in
// memory only that long.
constexpr std::size_t ImportChunk = 4096;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

TransferReport failure(const QString &summary, const QStringList &details = {})
{
    return {1, summary, details};
}

// The stored events; none, with the reason in problem, unless the file was read whole. A missing
// file is an empty store.
std::optional<std::vector<Event>> storedEvents(QString &problem)
{
    if (!eventFileExists())
        return std::vector<Event>();
    ScanEnd end = ScanEnd::Whole;
    std::optional<std::vector<Event>> events = loadStoredEvents(&end);
    problem = scanProblem(end);
    return events;
}

// The report of a whole export: the count, then why the kept UIDs were not used, then each event left out.
TransferReport exportReport(const ExportCount &count, const KeptUids &uids)
{
    // An event that could not be written is not among those exported: how many were left out is said.
    QString summary = QStringLiteral("exported ") + counted(count.exported, "event");
    if (count.leftOut)
        summary += QStringLiteral(", %1 left out").arg(count.leftOut);
    TransferReport report{0, summary, count.skipped};
    if (!uids.problem.isEmpty())
        report.details.prepend(uids.problem);
    return report;
}

} // namespace

TransferReport exportEventFile(const QString &path, const KeptUids &uids, std::optional<QDateTime> stamp)
{
    if (!stamp) {
        // The last revision of the events in the store, as DTSTAMP means it for a calendar file.
        struct stat info;
        stamp =
            ::stat(eventFilePath().constData(), &info) == 0
                ? QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000)
                : currentDateTime();
    }
    QString problem;
    std::optional<std::vector<Event>> events = storedEvents(problem);
    if (!events)
        return failure(QStringLiteral("cannot export: ") + problem);
    // The file's own order follows its hash; the order of ids is the same for every export.
    std::sort(events->begin(), events->end(), [](const Event &a, const Event &b) { return a.key() < b.key(); });
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly))
            return failure(QStringLiteral("cannot export: standard output: %1").arg(out.errorString()));
        const ExportCount count = writeCalendar(*events, *stamp, uids, out);
        if (!count.written || !out.flush())
            return failure(QStringLiteral("cannot export: standard output: %1").arg(out.errorString()));
        return exportReport(count, uids);
    }
    // Only a regular file of that name, or none, is replaced: a FIFO, a device or a directory
    // there is not an export file, and renaming over it would take it away (/dev/full as root).
    const QByteArray named = QFile::encodeName(path);
    QByteArray target = named;
    struct stat info;
    if (::lstat(named.constData(), &info) == 0) {
        char resolved[PATH_MAX];
        // A symbolic link that the user points at a file stays; the file it names is replaced.
        if (S_ISLNK(info.st_mode) && ::realpath(named.constData(), resolved))
            target = resolved;
        if (::stat(target.constData(), &info) != 0)
            return failure(QStringLiteral("cannot export to %1: it is a symbolic link to nothing").arg(path));
        if (!S_ISREG(info.st_mode))
            return failure(QStringLiteral("cannot export to %1: it is %2, not a regular file")
                               .arg(path, QString::fromLatin1(fileKind(info.st_mode))));
    }
    FreshTemporary made(target, 0600);
    QFile out;
    if (!made.isOpen() || !out.open(made.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return failure(QStringLiteral("cannot export to %1: %2").arg(path, systemError()));
    const ExportCount count = writeCalendar(*events, *stamp, uids, out);
    if (!count.written || !out.flush())
        return failure(QStringLiteral("cannot export to %1: %2").arg(path, out.errorString()));
    out.close();
    if (!made.commit())
        return failure(QStringLiteral("cannot export to %1: %2").arg(path, systemError()));
    return exportReport(count, uids);
}

TransferReport importEventFile(const QString &path)
{
    // Never waits on a FIFO or a device: only a regular file is read (through a link the user
    // points at one, too).
    const RegularFile opened = openRegularFile(QFile::encodeName(path), O_RDONLY, LinkInPlace::Follow);
    if (opened.fd < 0)
        return failure(
            QStringLiteral("cannot import %1: %2")
                .arg(path, opened.refusal.isEmpty()
                               ? systemError()
                               : QStringLiteral("it %1, not a regular file").arg(QString::fromLatin1(opened.refusal))));
    QFile in;
    if (!in.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return failure(QStringLiteral("cannot import %1: %2").arg(path, in.errorString()));
    }
    if (in.size() > LargestImport)
        return failure(QStringLiteral("cannot import %1: it is larger than %2 MiB").arg(path).arg(LargestImport >> 20));
    // As much room as the file takes, and a byte more to see whether it grew meanwhile: asking
    // for the largest size would allocate that much for every file.
    const QByteArray bytes = in.read(in.size() + 1);
    if (bytes.size() > LargestImport)
        return failure(QStringLiteral("cannot import %1: it is larger than %2 MiB").arg(path).arg(LargestImport >> 20));
    // The stored events, as the identities the check against doubles needs.
    std::unordered_set<QByteArray> known;
    const ScanEnd scan =
        eventFileExists()
            ? forEachStoredEvent([](const QByteArray &) { return true; },
                                 [&known](std::unique_ptr<Event> event) { known.insert(identityOf(*event)); })
            : ScanEnd::Whole;
    // Part of the stored events would let doubles of the others in, into a damaged file.
    if (scan != ScanEnd::Whole)
        return failure(QStringLiteral("cannot import: ") + scanProblem(scan));

    // Duplicates of stored events and of events earlier in the file stay out; the rest is
    // written, a few thousand at a time as the file is read, into one transaction, which lands
    // whole or not at all. Each chunk's events go once it is written, all but the last one's,
    // which tell after a failed commit whether the transaction landed all the same.
    int unchanged = 0;
    int imported = 0;
    int silent = 0;
    std::vector<Event> events; // room for a chunk, so that the pointers into it stay valid
    events.reserve(ImportChunk);
    std::vector<DbBatchItem> chunk;
    QStringList chunkOrigins;
    std::optional<DbTransaction> transaction;
    QString stoppedAt; // set when a save failed
    auto writeChunk = [&]() {
        if (chunk.empty())
            return true;
        if (!transaction) {
            dbMakeDirectory();
            transaction.emplace(EventClass);
        }
        int written = 0;
        if (!transaction->isOpen() || transaction->save(chunk, &written) != 0) {
            stoppedAt = transaction->isOpen() && written < chunkOrigins.size()
                            ? QStringLiteral("%1 could not be stored").arg(chunkOrigins[written])
                            : QStringLiteral("the event file could not be written");
            return false;
        }
        return true;
    };
    CalendarReading reading = readCalendar(bytes, [&](FoundEvent &&found) {
        if (!known.insert(identityOf(found.event)).second) {
            ++unchanged;
            return true;
        }
        if (events.size() == ImportChunk) {
            if (!writeChunk())
                return false;
            transaction->releaseObjects();
            events.clear();
            chunk.clear();
            chunkOrigins.clear();
        }
        ++imported;
        silent += found.event.notifyList().isEmpty() ? 1 : 0;
        events.push_back(std::move(found.event));
        chunk.push_back({&events.back(), events.back().encode()});
        chunkOrigins << found.origin;
        return true;
    });
    const QStringList details = reading.skipped + reading.notes;
    const int skipped = int(reading.skipped.size());
    if (!reading.error.isEmpty())
        return failure(QStringLiteral("cannot import %1: %2").arg(path, reading.error));
    const bool landed = stoppedAt.isEmpty() && writeChunk() && (!transaction || transaction->commit() == 0);
    if (!landed) {
        if (stoppedAt.isEmpty())
            stoppedAt = QStringLiteral("the event file could not be written");
        // An abandoned transaction takes its ids back from the events it still holds.
        transaction.reset();
        // Only a transaction that was put in place but not synced to disk has left its events
        // stored (the last chunk's kept their ids).
        if (!events.empty() && events.front().key() != 0)
            return failure(QStringLiteral("import stopped: %1 stored, the event file could not be written to disk")
                               .arg(counted(imported, "event")),
                           details);
        return failure(
            QStringLiteral("import stopped: no event stored, %1; the event file is as it was").arg(stoppedAt), details);
    }
    QString summary = QStringLiteral("imported %1, skipped %2, unchanged %3")
                          .arg(counted(imported, "event"))
                          .arg(skipped)
                          .arg(unchanged);
    if (silent == 1)
        summary += QStringLiteral("; 1 of them has no notice and will never remind");
    else if (silent > 1)
        summary += QStringLiteral("; %1 of them have no notice and will never remind").arg(silent);
    return {0, summary, details};
}
