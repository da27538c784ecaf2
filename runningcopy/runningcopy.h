// One running copy per event file: the lock beside the file, and the local socket through which
// a second start asks the running copy to show its window.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

class RunningCopy : public QObject
{
    Q_OBJECT
public:
    enum Claim {
        Sole,           // this copy holds the lock; show requests come as showRequested()
        AlreadyRunning, // another copy holds it and was asked to show its window
        Unguarded,      // no lock can be made; this copy runs without the guard
    };

    // The guard for storeFile, which need not exist yet; its directory should.
    explicit RunningCopy(const QString &storeFile, QObject *parent = nullptr);
    // Gives the lock up and stops listening.
    ~RunningCopy() override;

    // Tries to become the one running copy for the file. A lock left behind by a copy that no
    // longer runs on this host (by its process id), or one that holds nothing readable and is
    // not being written, is taken over, and so is a socket file left behind. Sole also when the
    // socket cannot be opened (then message() says so). message() is the line to show the user
    // for every result but a plain Sole.
    Claim claim();
    QString message() const { return message_; }

    // The lock file: the event file's name with ".lock" added, mode 0600.
    QString lockFilePath() const;
    // The local server's name for the event file: a path in $XDG_RUNTIME_DIR when that is an
    // absolute directory, else a name in the temporary directory that carries the user id.
    QString serverName() const;

signals:
    // A second start asked this copy to show its window.
    void showRequested();

private:
    bool tryLock();
    void listen();
    // Asks the copy that holds the lock to show itself. true when the request was delivered.
    bool askToShow();
    QString holderDescription() const;

    QString storeFile_;
    QLockFile lock_;
    QLocalServer *server_ = nullptr;
    QString message_;
};
