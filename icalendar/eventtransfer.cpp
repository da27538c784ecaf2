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

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

TransferReport failure(const QString &summary, const QStringList &details = {})
{
    return {1, summary, details};
}

// The stored events; none for a missing file, which the program reads as an empty store.
std::optional<std::vector<Event>> storedEvents()
{
    if (!eventFileExists())
        return std::vector<Event>();
    return loadStoredEvents();
}

} // namespace

TransferReport exportEventFile(const QString &path, std::optional<QDateTime> stamp)
{
    if (!stamp) {
        // The last revision of the events in the store, as DTSTAMP means it for a calendar file.
        struct stat info;
        stamp =
            ::stat(eventFilePath().constData(), &info) == 0
                ? QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000)
                : currentDateTime();
    }
    std::optional<std::vector<Event>> events = storedEvents();
    if (!events)
        return failure(QStringLiteral("cannot export: the event file %1 cannot be read").arg(eventFileName()));
    // The file's own order follows its hash; the order of ids is the same for every export.
    std::sort(events->begin(), events->end(), [](const Event &a, const Event &b) { return a.key() < b.key(); });
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly))
            return failure(QStringLiteral("cannot export: standard output: %1").arg(out.errorString()));
        const ExportCount count = writeCalendar(*events, *stamp, out);
        if (!count.written || !out.flush())
            return failure(QStringLiteral("cannot export: standard output: %1").arg(out.errorString()));
        return {0, QStringLiteral("exported ") + counted(count.exported, "event"), count.skipped};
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
    const ExportCount count = writeCalendar(*events, *stamp, out);
    if (!count.written || !out.flush())
        return failure(QStringLiteral("cannot export to %1: %2").arg(path, out.errorString()));
    out.close();
    if (!made.commit())
        return failure(QStringLiteral("cannot export to %1: %2").arg(path, systemError()));
    return {0, QStringLiteral("exported ") + counted(count.exported, "event"), count.skipped};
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
    if (in.size() > largestImport)
        return failure(QStringLiteral("cannot import %1: it is larger than %2 MiB").arg(path).arg(largestImport >> 20));
    const QByteArray bytes = in.read(largestImport + 1);
    if (bytes.size() > largestImport)
        return failure(QStringLiteral("cannot import %1: it is larger than %2 MiB").arg(path).arg(largestImport >> 20));
    CalendarReading reading = readCalendar(bytes);
    if (!reading.error.isEmpty())
        return failure(QStringLiteral("cannot import %1: %2").arg(path, reading.error));
    const QStringList details = reading.skipped + reading.notes;
    const int skipped = int(reading.skipped.size());

    const std::optional<std::vector<Event>> stored = storedEvents();
    if (!stored)
        return failure(QStringLiteral("cannot import: the event file %1 cannot be read").arg(eventFileName()), details);
    std::unordered_set<QByteArray> known;
    for (const Event &event : *stored)
        known.insert(identityOf(event));

    // Duplicates of stored events and of events earlier in the file stay out; the rest is saved
    // in one batch, which walks the file once and syncs once.
    int unchanged = 0;
    std::vector<const FoundEvent *> fresh;
    std::vector<DbBatchItem> batch;
    for (FoundEvent &found : reading.events) {
        if (!known.insert(identityOf(found.event)).second) {
            ++unchanged;
            continue;
        }
        fresh.push_back(&found);
        batch.push_back({&found.event, found.event.encode()});
    }
    int imported = 0;
    if (!batch.empty()) {
        dbMakeDirectory();
        // The batch lands whole or not at all: after a failure, only a batch that was put in
        // place but not synced to disk has left its events stored.
        int landed = 0;
        int failedItem = -1;
        if (dbSaveBatch(batch, &landed, &failedItem) != 0) {
            if (landed > 0)
                return failure(QStringLiteral("import stopped: %1 stored, the event file could not be written to disk")
                                   .arg(counted(landed, "event")),
                               details);
            const QString failed =
                failedItem >= 0 && failedItem < int(fresh.size())
                    ? QStringLiteral("%1 could not be stored").arg(fresh[std::size_t(failedItem)]->origin)
                    : QStringLiteral("the event file could not be written");
            return failure(
                QStringLiteral("import stopped: no event stored, %1; the event file is as it was").arg(failed),
                details);
        }
        imported = int(batch.size());
    }
    QString summary = QStringLiteral("imported %1, skipped %2, unchanged %3")
                          .arg(counted(imported, "event"))
                          .arg(skipped)
                          .arg(unchanged);
    const auto silent = std::count_if(fresh.cbegin(), fresh.cend(),
                                      [](const FoundEvent *found) { return found->event.notifyList().isEmpty(); });
    if (silent == 1)
        summary += QStringLiteral("; 1 of them has no notice and will never remind");
    else if (silent > 1)
        summary += QStringLiteral("; %1 of them have no notice and will never remind").arg(silent);
    return {0, summary, details};
}
