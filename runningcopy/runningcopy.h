// One running copy per event file: the guard on the file (see StoreGuard), and the local socket
// through which a second start asks the running copy to show its window.
#pragma once

#include "runningcopy/storeguard.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;

class RunningCopy : public QObject
{
    Q_OBJECT
public:
    enum Claim {
        Sole,           // this copy holds the guard; show requests come as showRequested()
        AlreadyRunning, // a live copy holds it and was asked to show its window
        NotAnswering,   // a live copy holds it but did not take the request to show its window
        Unguarded,      // the lock beside the file cannot be used; this copy runs all the same
    };

    // The guard for the event file storeFile (the file system's bytes), which need not exist yet;
    // its directory should.
    explicit RunningCopy(const QByteArray &storeFile, QObject *parent = nullptr);
    // Gives the guard up and stops listening.
    ~RunningCopy() override;

    // Tries to become the one running copy for the file. Whether another copy runs is the
    // kernel's answer (a lock that no live process holds is free), never a guess from a process
    // id or a host name; a socket file left behind is taken over. Sole also when the socket
    // cannot be opened (then message() says so). message() is the line to show the user for
    // every result but a plain Sole.
    Claim claim();
    QString message() const { return message_; }

    // Moves the guard's lock by device and inode to the file now at the event file's name, when
    // that was replaced (see StoreGuard::followReplacedFile()). The program calls it on its
    // minute tick, so that it adds no wake-up of its own.
    void followReplacedFile() { guard_.followReplacedFile(); }

    // The lock file: the event file's name with ".lock" added, mode 0600.
    QString lockFilePath() const;
    // The lock file by the event file's device and inode; empty before claim() or when the event
    // file was missing.
    QString machineLockFilePath() const;
    // The local server's name for the event file: a path in $XDG_RUNTIME_DIR when that is an
    // absolute directory, else a name in the temporary directory that carries the user id.
    QString serverName() const;

signals:
    // A second start asked this copy to show its window.
    void showRequested();

private:
    // Listens for show requests and follows a replaced event file from now on.
    void serve();
    // Asks the copy at the server name to show itself. true when the request was delivered.
    bool askToShow(const QString &server);

    StoreGuard guard_;
    QLocalServer *server_ = nullptr;
    QString message_;
};
