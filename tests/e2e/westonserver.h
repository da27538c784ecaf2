// A private Wayland compositor for end-to-end tests: weston on its headless backend, logging
// the requests of its clients so that a test can see what a window asked for.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

class WestonServer
{
public:
    WestonServer();
    // Stops the compositor if it still runs.
    ~WestonServer();
    WestonServer(const WestonServer &) = delete;
    WestonServer &operator=(const WestonServer &) = delete;

    // Starts weston and waits at most timeoutMs until its socket takes clients. false, with
    // the reason in errorString(), when it does not.
    bool start(int timeoutMs = 10000);

    // The socket's path, for WAYLAND_DISPLAY; empty until start() has succeeded.
    QString socketPath() const { return socketPath_; }
    // The number of lines of the protocol log that match pattern now.
    int countInLog(const QRegularExpression &pattern) const;
    // Polls the log until at least count lines match pattern; false when they do not within timeoutMs.
    bool waitForLog(const QRegularExpression &pattern, int count, int timeoutMs) const;
    // The whole log, for failure messages.
    QString log() const;
    QString errorString() const { return errorString_; }

private:
    QTemporaryDir root_;
    QProcess process_;
    QString socketPath_;
    QString errorString_;
};
