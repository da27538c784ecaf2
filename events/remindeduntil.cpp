// RemindedUntil: reading, checking and atomically replacing the file of the reminded-until mark.
#include "events/remindeduntil.h"

#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/fileguard.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QFile>

#include <algorithm>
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
    // Three lines, each ended by a line break: the split leaves an empty fourth part.
    if (lines.size() != 4 || lines.at(0) != FirstLine || !lines.at(3).isEmpty())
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
    known_ = true;
    moment_ = moment.toMSecsSinceEpoch();
    keysAtMoment_ = keys;
    savedKnown_ = true;
    savedMoment_ = moment_;
    savedKeys_ = keys;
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
}

void RemindedUntil::setBack(qint64 moment)
{
    known_ = true;
    moment_ = moment;
    keysAtMoment_.clear();
}

void RemindedUntil::moveTo(qint64 moment)
{
    moment_ = moment;
}

bool RemindedUntil::save()
{
    if (!known_)
        return false;
    if (savedKnown_ && savedMoment_ == moment_ && savedKeys_ == keysAtMoment_)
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
    return true;
}

QByteArray remindedUntilPath(const QByteArray &storeFile)
{
    const qsizetype slash = storeFile.lastIndexOf('/');
    return storeFile.left(slash + 1) + "reminded-until";
}
