// One running copy per event file: the lock and the local socket.
#include "runningcopy/runningcopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");

// How long a start waits for the running copy to take a request.
constexpr int RequestTimeoutMs = 2000;

// A lock file older than this that holds nothing readable was left half-made by a copy that
// died while making it (power loss right after creating the file); a younger one may be a copy
// starting this very moment.
constexpr qint64 UnreadableLockAgeMs = 5000;

// The file's path with its directory's links resolved, so that two spellings of one file get
// one lock and one socket.
QString resolvedPath(const QString &file)
{
    const QFileInfo info(file);
    const QString directory = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (directory.isEmpty() ? info.absolutePath() : directory) + QLatin1Char('/') + info.fileName();
}

} // namespace

RunningCopy::RunningCopy(const QString &storeFile, QObject *parent)
    : QObject(parent), storeFile_(resolvedPath(storeFile)), lock_(storeFile_ + QStringLiteral(".lock"))
{
    // A lock is stale only when its holder is gone: a copy runs for days, and age says nothing.
    lock_.setStaleLockTime(0);
}

RunningCopy::~RunningCopy() = default;

QString RunningCopy::lockFilePath() const
{
    return storeFile_ + QStringLiteral(".lock");
}

QString RunningCopy::serverName() const
{
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(storeFile_), QCryptographicHash::Sha256).toHex().left(32);
    const QString name = QStringLiteral("velmorin-") + QString::fromLatin1(hash);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    // The temporary directory is shared by every user of the machine.
    return QStringLiteral("velmorin-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

RunningCopy::Claim RunningCopy::claim()
{
    message_.clear();
    if (tryLock()) {
        QFile::setPermissions(lockFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        listen();
        return Sole;
    }
    if (lock_.error() != QLockFile::LockFailedError) {
        message_ = QStringLiteral("cannot make the lock file %1 (%2), so nothing keeps a second copy from "
                                  "running on %3; running all the same")
                       .arg(lockFilePath(),
                            lock_.error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                        : QStringLiteral("unknown error"),
                            storeFile_);
        return Unguarded;
    }
    if (askToShow()) {
        message_ = QStringLiteral("a copy is already running for %1; it was asked to show its window").arg(storeFile_);
    } else {
        message_ = QStringLiteral("a copy is already running for %1 (%2); if it does not, remove %3")
                       .arg(storeFile_, holderDescription(), lockFilePath());
    }
    return AlreadyRunning;
}

bool RunningCopy::tryLock()
{
    if (lock_.tryLock(0))
        return true;
    if (lock_.error() != QLockFile::LockFailedError)
        return false;
    // QLockFile cannot tell whose lock holds nothing readable; one that has stayed so for a
    // while belongs to nobody.
    qint64 pid = 0;
    QString host;
    QString application;
    const QDateTime modified = QFileInfo(lockFilePath()).lastModified();
    if (lock_.getLockInfo(&pid, &host, &application) || !modified.isValid() ||
        qAbs(modified.msecsTo(QDateTime::currentDateTime())) < UnreadableLockAgeMs)
        return false;
    return lock_.removeStaleLockFile() && lock_.tryLock(0);
}

void RunningCopy::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever made a socket file of this name did so under the lock we now hold, so it is ours
    // to take over.
    QLocalServer::removeServer(serverName());
    if (!server_->listen(serverName())) {
        message_ = QStringLiteral("cannot listen at %1 (%2); a second start will not bring this window up")
                       .arg(serverName(), server_->errorString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == ShowRequest)
                    emit showRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool RunningCopy::askToShow()
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(RequestTimeoutMs))
        return false;
    socket.write(ShowRequest);
    const bool written = socket.waitForBytesWritten(RequestTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

QString RunningCopy::holderDescription() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_.getLockInfo(&pid, &host, &application))
        return QStringLiteral("its lock file is being written");
    return QStringLiteral("process %1 on %2").arg(pid).arg(host.isEmpty() ? QStringLiteral("this machine") : host);
}
