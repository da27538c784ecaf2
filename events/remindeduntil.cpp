// RemindedUntil: reading, checking and atomically replacing the file of the reminded-until mark.
#include "events/remindeduntil.h"

#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/fileguard.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray FirstLine = QByteArrayLiteral("velmorin reminded-until 1");
// Far more than any mark takes: a larger file is not one of ours, and is not read into memory.
constexpr qint64 LargestFile = 64 * 1024;

void report(const QByteArray &path, const QString &what)
{
    writeDiagnosticLine(path + ": " + what.toLocal8Bit());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

const QByteArray ZoneMoveStart = QByteArrayLiteral("zone moved from ");
const QByteArray ZoneOffsetStart = QByteArrayLiteral("zone offset ");
// Beyond any offset a time zone has had.
constexpr int LargestOffsetSecs = 24 * 3600 - 1;

// "+01:00", "-09:30", "+00:17:30": ISO 8601's form of an offset from UTC.
QByteArray offsetText(int offsetSecs)
{
    const int magnitude = offsetSecs < 0 ? -offsetSecs : offsetSecs;
    const auto twoDigits = [](int n) { return QByteArray::number(n).rightJustified(2, '0'); };
    QByteArray text = (offsetSecs < 0 ? "-" : "+") + twoDigits(magnitude / 3600) + ':' + twoDigits(magnitude / 60 % 60);
    if (magnitude % 60 != 0)
        text += ':' + twoDigits(magnitude % 60);
    return text;
}

// The offset in seconds of a text in offsetText()'s form; nothing for any other text.
std::optional<int> offsetFromText(const QByteArray &text)
{
    const QByteArrayList fields = text.mid(1).split(':');
    if ((!text.startsWith('+') && !text.startsWith('-')) || fields.size() < 2 || fields.size() > 3)
        return std::nullopt;
    int seconds = 0;
    for (qsizetype at = 0; at < fields.size(); ++at) {
        const QByteArray &field = fields.at(at);
        if (field.size() != 2 || !std::isdigit(static_cast<unsigned char>(field.at(0))) ||
            !std::isdigit(static_cast<unsigned char>(field.at(1))))
            return std::nullopt;
        const int value = field.toInt();
        if (at > 0 && value > 59)
            return std::nullopt;
        seconds = seconds * 60 + value;
    }
    if (fields.size() == 2)
        seconds *= 60;
    if (seconds > LargestOffsetSecs)
        return std::nullopt;
    return text.startsWith('-') ? -seconds : seconds;
}

QByteArray zoneMoveLine(const RemindedUntil::ZoneMove &move)
{
    return ZoneMoveStart + offsetText(move.fromOffsetSecs) + " to " + offsetText(move.toOffsetSecs);
}

// The local offset from UTC at moment, as the time zone has it now.
int localOffsetAt(qint64 moment)
{
    return QDateTime::fromMSecsSinceEpoch(moment).offsetFromUtc();
}

// The move west of a line in zoneMoveLine()'s form; nothing for any other line.
std::optional<RemindedUntil::ZoneMove> zoneMoveFromLine(const QByteArray &line)
{
    const QByteArrayList fields = line.mid(ZoneMoveStart.size()).split(' ');
    if (!line.startsWith(ZoneMoveStart) || fields.size() != 3 || fields.at(1) != "to")
        return std::nullopt;
    const std::optional<int> from = offsetFromText(fields.at(0));
    const std::optional<int> to = offsetFromText(fields.at(2));
    if (!from || !to || *from <= *to)
        return std::nullopt;
    return RemindedUntil::ZoneMove{*from, *to};
}

// The offset of a line "zone offset +01:00"; nothing for any other line.
std::optional<int> zoneOffsetFromLine(const QByteArray &line)
{
    if (!line.startsWith(ZoneOffsetStart))
        return std::nullopt;
    return offsetFromText(line.mid(ZoneOffsetStart.size()));
}

} // namespace

RemindedUntil::RemindedUntil(QByteArray path) : path_(std::move(path)) {}

bool RemindedUntil::load()
{
    // What a write cut short by a kill left behind; the mark is loaded once per start, by the
    // copy that holds the event file's guard.
    if (directoryRefusal(directoryOf(path_)).isEmpty())
        removeLeftoverTemporaries(path_);
    // Opened by its bytes; a FIFO in its place must not block the start.
    const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return false;
    QFile file;
    if (fd >= 0)
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat status
    {
    };
    const bool regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const auto damaged = [this](const QString &why) {
        report(path_,
               QStringLiteral("%1; no notices missed meanwhile are shown, and the file is written anew").arg(why));
        return false;
    };
    if (fd < 0)
        return damaged(QStringLiteral("cannot be read (%1)").arg(systemError()));
    if (!regular)
        return damaged(QStringLiteral("not a reminded-until file (not a regular file)"));
    if (status.st_size > LargestFile)
        return damaged(QStringLiteral("not a reminded-until file (too large)"));
    const QByteArray contents = file.readAll();
    const QByteArrayList lines = contents.split('\n');
    // Three lines, or four with the zone's offset or a zone move, each ended by a line break: the
    // split leaves an empty part last.
    const bool withZoneLine =
        lines.size() == 5 && (lines.at(3).startsWith(ZoneOffsetStart) || lines.at(3).startsWith(ZoneMoveStart));
    if ((lines.size() != 4 && !withZoneLine) || lines.at(0) != FirstLine || !lines.constLast().isEmpty())
        return damaged(QStringLiteral("not a reminded-until file"));
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(lines.at(1)), Qt::ISODateWithMs);
    if (!moment.isValid() || moment.timeSpec() != Qt::UTC)
        return damaged(QStringLiteral("damaged moment"));
    QList<int> keys;
    for (const QByteArray &field : lines.at(2).split(' ')) {
        if (field.isEmpty() && lines.at(2).isEmpty())
            break;
        bool ok = false;
        const int key = field.toInt(&ok);
        if (!ok || key <= 0)
            return damaged(QStringLiteral("damaged list of notices"));
        keys.append(key);
    }
    // A file without the zone's line was written before the offset was kept: it is taken as
    // reached in the zone of now, which follows no change of the zone made meanwhile.
    int offset = localOffsetAt(moment.toMSecsSinceEpoch());
    std::optional<ZoneMove> zoneMove;
    if (withZoneLine && lines.at(3).startsWith(ZoneMoveStart)) {
        zoneMove = zoneMoveFromLine(lines.at(3));
        if (!zoneMove)
            return damaged(QStringLiteral("damaged zone move"));
        offset = zoneMove->toOffsetSecs;
    } else if (withZoneLine) {
        const std::optional<int> zoneOffset = zoneOffsetFromLine(lines.at(3));
        if (!zoneOffset)
            return damaged(QStringLiteral("damaged zone offset"));
        offset = *zoneOffset;
    }
    known_ = true;
    moment_ = moment.toMSecsSinceEpoch();
    keysAtMoment_ = keys;
    offsetSecs_ = offset;
    zoneMove_ = zoneMove;
    savedKnown_ = true;
    savedMoment_ = moment_;
    savedKeys_ = keys;
    savedOffsetSecs_ = offset;
    savedZoneMove_ = zoneMove;
    return true;
}

bool RemindedUntil::covers(qint64 due, int key, int alike) const
{
    return known_ && (due < moment_ || (due == moment_ && keysAtMoment_.count(key) > alike));
}

bool RemindedUntil::markShown(qint64 due, int key, int alike)
{
    if (covers(due, key, alike))
        return true;
    if (!known_ || due > moment_) {
        known_ = true;
        moment_ = due;
        keysAtMoment_.clear();
        offsetSecs_ = localOffsetAt(due);
        zoneMove_.reset();
    }
    keysAtMoment_.append(key);
    return write();
}

void RemindedUntil::reach(qint64 moment)
{
    if (known_ && moment <= moment_)
        return;
    known_ = true;
    moment_ = moment;
    keysAtMoment_.clear();
    offsetSecs_ = localOffsetAt(moment);
    zoneMove_.reset();
}

void RemindedUntil::setBack(qint64 moment)
{
    known_ = true;
    moment_ = moment;
    keysAtMoment_.clear();
    offsetSecs_ = localOffsetAt(moment);
    zoneMove_.reset();
}

void RemindedUntil::moveTo(qint64 moment, int fromOffsetSecs, int toOffsetSecs)
{
    moment_ = moment;
    offsetSecs_ = toOffsetSecs;
    // A move east puts the mark behind the clock, which needs no note, and undoes as much of a move
    // west before it.
    const int from = zoneMove_ ? zoneMove_->fromOffsetSecs : fromOffsetSecs;
    if (from > toOffsetSecs)
        zoneMove_ = ZoneMove{from, toOffsetSecs};
    else
        zoneMove_.reset();
}

bool RemindedUntil::save()
{
    if (!known_)
        return false;
    if (savedKnown_ && savedMoment_ == moment_ && savedKeys_ == keysAtMoment_ && savedOffsetSecs_ == offsetSecs_ &&
        savedZoneMove_ == zoneMove_)
        return true;
    return write();
}

bool RemindedUntil::write()
{
    QByteArray contents = FirstLine + '\n';
    contents += QDateTime::fromMSecsSinceEpoch(moment_, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() + '\n';
    QByteArrayList keys;
    for (const int key : keysAtMoment_)
        keys.append(QByteArray::number(key));
    contents += keys.join(' ') + '\n';
    // A zone move's line ends with the offset at the mark.
    contents += (zoneMove_ ? zoneMoveLine(*zoneMove_) : ZoneOffsetStart + offsetText(offsetSecs_)) + '\n';

    // A fresh temporary beside the file, synced, renamed over it, and the directory synced; not
    // where the event file beside it may not be written either.
    QString failure;
    if (!directoryRefusal(directoryOf(path_)).isEmpty())
        failure = QStringLiteral("its directory is not written to");
    else if (!replaceFileDurably(path_, contents, 0600))
        failure = systemError();
    if (!failure.isEmpty()) {
        if (!failureReported_)
            report(path_, QStringLiteral("cannot be written (%1); after a restart, notices already shown "
                                         "may be shown again")
                              .arg(failure));
        failureReported_ = true;
        return false;
    }
    failureReported_ = false;
    savedKnown_ = true;
    savedMoment_ = moment_;
    savedKeys_ = keysAtMoment_;
    savedOffsetSecs_ = offsetSecs_;
    savedZoneMove_ = zoneMove_;
    return true;
}

QByteArray remindedUntilPath(const QByteArray &storeFile)
{
    const qsizetype slash = storeFile.lastIndexOf('/');
    return storeFile.left(slash + 1) + "reminded-until";
}
