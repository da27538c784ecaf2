// One running copy per event file: the guard and the local socket.
#include "runningcopy/runningcopy.h"

#include <QCryptographicHash>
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

QString text(const QByteArray &path)
{
    return QFile::decodeName(path);
}

} // namespace

RunningCopy::RunningCopy(const QByteArray &storeFile, QObject *parent) : QObject(parent), guard_(storeFile) {}

RunningCopy::~RunningCopy() = default;

QString RunningCopy::lockFilePath() const
{
    return text(guard_.lockPath());
}

QString RunningCopy::machineLockFilePath() const
{
    return text(guard_.machineLockPath());
}

QString RunningCopy::serverName() const
{
    const QByteArray hash = QCryptographicHash::hash(guard_.storeFile(), QCryptographicHash::Sha256).toHex().left(32);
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
    const QString storeFile = text(guard_.storeFile());
    switch (guard_.take()) {
    case StoreGuard::Held:
        guard_.writeNote(QFile::encodeName(serverName()) + '\n');
        serve();
        return Sole;
    case StoreGuard::Unguarded:
        message_ =
            QStringLiteral("cannot use the lock file %1 (%2), so a second copy may run on %3; running all the same")
                .arg(lockFilePath(), QString::fromLocal8Bit(guard_.problem()), storeFile);
        // Where the lock by device and inode holds, a second start on this machine still finds
        // this copy; else the socket may be another unguarded copy's.
        if (guard_.machineLockHeld()) {
            guard_.writeNote(QFile::encodeName(serverName()) + '\n');
            serve();
        }
        return Unguarded;
    case StoreGuard::HeldElsewhere:
        break;
    }
    // The holder names its socket in its lock; reached through a hard link, that is not ours.
    const QByteArray note = guard_.holderNote();
    if (askToShow(note.isEmpty() ? serverName() : text(note))) {
        message_ = QStringLiteral("a copy is already running for %1; it was asked to show its window").arg(storeFile);
        return AlreadyRunning;
    }
    message_ = QStringLiteral("a copy is already running for %1, but it did not answer the request to show its window")
                   .arg(storeFile);
    return NotAnswering;
}

void RunningCopy::serve()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever made a socket file of this name did so under the guard we now hold, so it is ours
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

bool RunningCopy::askToShow(const QString &server)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(RequestTimeoutMs))
        return false;
    socket.write(ShowRequest);
    const bool written = socket.waitForBytesWritten(RequestTimeoutMs);
    socket.disconnectFromServer();
    return written;
}
