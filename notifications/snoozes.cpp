// Snoozes: reading, checking and atomically replacing the file of snoozed notices.
#include "notifications/snoozes.h"

#include "events/reminderschedule.h"
#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/fileguard.h"

#include <QByteArrayList>
#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write() puts this line first and load() refuses a file that starts otherwise, so it must change
// together with the line format.
const QByteArray FirstLine = QByteArrayLiteral("velmorin snoozed 1");
// Far more than the snoozes of a week take: a larger file is not one of ours.
constexpr qint64 LargestFile = 4 * 1024 * 1024;
constexpr qint64 DayMSecs = 24 * 60 * 60 * 1000;

void report(const QByteArray &path, const QByteArray &what)
{
    writeDiagnosticLine(path + ": " + what);
}

// UTC with milliseconds and without spaces, so it fits one field: 0 becomes
// 1970-01-01T00:00:00.000Z.
QByteArray momentText(qint64 moment)
{
    return QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
}

// Text without a zone would be parsed as local time and shift with the machine's setting, so only
// UTC is accepted.
bool readMoment(const QByteArray &text, qint64 *moment)
{
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    if (!parsed.isValid() || parsed.timeSpec() != Qt::UTC)
        return false;
    *moment = parsed.toMSecsSinceEpoch();
    return true;
}

// Decoding aborts at a bad character instead of skipping it, so damage is noticed. Empty text is
// valid and gives empty bytes.
bool readBase64(const QByteArray &text, QByteArray *bytes)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *bytes = *decoded;
    return true;
}

// Reads the six fields in the order write() puts them: moment, due, minutes, key, record, text. An
// empty record or text still leaves its empty field, so the count stays six. On false the snooze
// may be half filled and must be dropped.
bool parseLine(const QByteArray &line, Snooze *snooze)
{
    const QByteArrayList fields = line.split(' ');
    if (fields.size() != 6)
        return false;
    bool minutesOk = false;
    bool keyOk = false;
    snooze->minutes = fields.at(2).toInt(&minutesOk);
    snooze->notice.key = fields.at(3).toInt(&keyOk);
    QByteArray text;
    const bool sound = readMoment(fields.at(0), &snooze->moment) && readMoment(fields.at(1), &snooze->notice.due) &&
                       minutesOk && snooze->minutes > 0 && keyOk && snooze->notice.key >= 0 &&
                       readBase64(fields.at(4), &snooze->notice.record) && readBase64(fields.at(5), &text);
    snooze->notice.text = QString::fromUtf8(text);
    return sound;
}

} // namespace

SnoozeFile::SnoozeFile(QByteArray path) : path_(std::move(path)) {}

// All or nothing: one bad line discards the whole list. A file that does not exist is the normal
// state without snoozes and counts as success.
bool SnoozeFile::load()
{
    snoozes_.clear();
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO at this path from
    // blocking the program until somebody writes to it.
    const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return true;
    const auto damaged = [this](const QByteArray &why) {
        snoozes_.clear();
        report(path_, why + "; the snoozed notices in it are not shown, and the file is written anew at the next "
                            "snooze");
        return false;
    };
    if (fd < 0)
        return damaged("cannot be read (" + QByteArray(std::strerror(errno)) + ")");
    struct stat status
    {
    };
    QByteArray contents;
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (regular && status.st_size <= LargestFile) {
        contents.resize(status.st_size);
        qsizetype got = 0;
        // read() may deliver less than asked or be interrupted by a signal, so it is repeated
        // until the buffer is full, the file ends or an error occurs.
        while (got < contents.size()) {
            const ssize_t read = ::read(fd, contents.data() + got, static_cast<size_t>(contents.size() - got));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += read;
        }
        contents.truncate(got);
    }
    ::close(fd);
    if (!regular)
        return damaged("not a file of snoozed notices (not a regular file)");
    if (status.st_size > LargestFile)
        return damaged("not a file of snoozed notices (too large)");
    QByteArrayList lines = contents.split('\n');
    // Each line ends in a newline, so a complete file splits into a first line, the snoozes and an
    // empty last piece. A file cut off within a line lacks that empty piece.
    if (lines.size() < 2 || lines.constFirst() != FirstLine || !lines.constLast().isEmpty())
        return damaged("not a file of snoozed notices");
    lines.removeFirst();
    lines.removeLast();
    for (const QByteArray &line : lines) {
        Snooze snooze;
        if (!parseLine(line, &snooze))
            return damaged("a damaged line");
        snoozes_.append(snooze);
    }
    return true;
}

// Keeps the list ascending by moment, on which takeDue() and nextMoment() rely; a snooze with an
// equal moment goes behind those already there. On false the snooze is still in memory and comes
// due while the program runs.
bool SnoozeFile::add(const Snooze &snooze)
{
    const auto later = std::upper_bound(snoozes_.cbegin(), snoozes_.cend(), snooze.moment,
                                        [](qint64 moment, const Snooze &other) { return moment < other.moment; });
    snoozes_.insert(later, snooze);
    return write();
}

QList<Snooze> SnoozeFile::takeDue(qint64 now)
{
    QList<Snooze> due;
    qsizetype taken = 0;
    int tooOld = 0;
    // The list is ascending, so the due ones are all at the front: at now = 1000, moments 400,
    // 1000 and 1500 give two taken.
    while (taken < snoozes_.size() && snoozes_.at(taken).moment <= now) {
        // A snooze exactly CatchUpDays old is still shown. Older ones are counted and removed too,
        // so they do not come up again.
        if (snoozes_.at(taken).moment >= now - ReminderSchedule::CatchUpDays * DayMSecs)
            due.append(snoozes_.at(taken));
        else
            ++tooOld;
        ++taken;
    }
    if (taken == 0)
        return due;
    snoozes_.remove(0, taken);
    if (tooOld > 0)
        report(path_, QByteArray::number(tooOld) + " snoozed notice(s) more than " +
                          QByteArray::number(ReminderSchedule::CatchUpDays) + " days old are not shown");
    // Written down before they are shown; a failed write is reported, and the notices are still
    // shown, since the running program holds them no longer.
    write();
    return due;
}

// The front of the ordered list is the earliest; -1 means that nothing is waiting.
qint64 SnoozeFile::nextMoment() const
{
    return snoozes_.isEmpty() ? -1 : snoozes_.constFirst().moment;
}

bool SnoozeFile::write()
{
    const QByteArray refusal = directoryRefusal(directoryOf(path_));
    if (!refusal.isEmpty()) {
        // One report for a run of failures; the flag is reset by the next successful write, after
        // which a new failure is reported again.
        if (!failureReported_)
            writeDiagnosticLine(refusal + "; a snoozed notice does not outlive the program");
        failureReported_ = true;
        return false;
    }
    bool written = false;
    const char *step = "";
    if (snoozes_.isEmpty()) {
        // No snoozes means no file, matching what load() takes a missing file for. A file that is
        // already gone is as good as removed.
        written = ::unlink(path_.constData()) == 0 || errno == ENOENT;
        step = "remove";
        if (written)
            syncDirectory(directoryOf(path_));
    } else {
        // The field order must match parseLine(). Base64 keeps spaces and newlines in the record
        // or text from breaking up the line.
        QByteArray contents = FirstLine + '\n';
        for (const Snooze &snooze : snoozes_) {
            contents += momentText(snooze.moment) + ' ' + momentText(snooze.notice.due) + ' ' +
                        QByteArray::number(snooze.minutes) + ' ' + QByteArray::number(snooze.notice.key) + ' ' +
                        snooze.notice.record.toBase64() + ' ' + snooze.notice.text.toUtf8().toBase64() + '\n';
        }
        written = replaceFileDurably(path_, contents, 0600, &step);
    }
    if (!written && !failureReported_)
        report(path_, QByteArray("cannot be written (") + step + ": " + std::strerror(errno) +
                          "); a snoozed notice may not outlive the program");
    failureReported_ = !written;
    return written;
}

// Puts the file beside the store: /a/b/store gives /a/b/snoozed. Without a slash the index is -1,
// left(0) is empty, and the result is the relative name snoozed.
QByteArray snoozeFilePath(const QByteArray &storeFile)
{
    const qsizetype slash = storeFile.lastIndexOf('/');
    return storeFile.left(slash + 1) + "snoozed";
}
