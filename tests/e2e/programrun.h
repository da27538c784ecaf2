// The program under test, started on an X display with a temporary HOME and, optionally, a faked clock.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ProgramRun
{
public:
    // Makes a fresh temporary tree: home/ for HOME, work/ for the working directory, run/ for
    // XDG_RUNTIME_DIR. The program is not started yet.
    explicit ProgramRun(const QString &display);
    // Kills the program if it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // The program's path: the environment variable VELMORIN_BINARY (CTest sets it), else the
    // program of the build tree these tests were built in.
    static QString binary();

    // The value HOME gets, the data directory below it and the event file in it.
    QString home() const;
    QString dataDirectory() const;
    QString storeFile() const;
    // The program's working directory.
    QString workingDirectory() const;

    // Runs the program in other's session: the same HOME, working directory and
    // XDG_RUNTIME_DIR, as a second start by the same user would. other must outlive this run.
    void shareSessionWith(const ProgramRun &other) { sharedRoot_ = other.root(); }
    // Starts the program without HOME in its environment.
    void unsetHome() { withHome_ = false; }
    // Starts the program with HOME set to a directory of this name (the file system's bytes, which
    // need not be UTF-8) in the temporary tree, made by start(); home() and the paths below it are
    // then text that may have lost bytes, and homePath() is the one to use.
    void setHomeName(const QByteArray &name) { homeName_ = name; }
    // The value HOME gets, as the file system's bytes.
    QByteArray homePath() const;
    // Starts the program with its clock set to start (local time), running on from there.
    void setFakeTime(const QDateTime &start) { fakeStart_ = start; }
    // Starts the program with its clock read from path at every reading (libfaketime's
    // changeable clock): the file holds an offset from the real clock in whole seconds, as
    // "+3600" or "-90", and writing another one sets the program's wall clock at once, as
    // network time or the user would.
    void setFakeClockFile(const QString &path) { fakeClockFile_ = path; }
    // Starts the program without TZ, so that its zone is the system's (/etc/localtime).
    void useSystemTimeZone() { withTimeZone_ = false; }
    // Starts the program through launcher, the program's path and its arguments following (for
    // example unshare, so that it runs in a mount namespace of its own). The launcher must exec
    // the program in its own process, so that pid() stays the program's.
    void setLauncher(const QStringList &launcher) { launcher_ = launcher; }
    // Starts the program with name set to value in its environment, over the harness's own
    // setting of it (QT_QPA_PLATFORM, DISPLAY) where there is one.
    void setEnvironment(const QString &name, const QString &value) { extraEnvironment_.insert(name, value); }
    // In a sanitizer build, records whole stacks for every allocation (slower), so that a leak
    // of a library that the fast unwinder cannot walk through still meets its suppression.
    void setFullAllocationStacks() { fullAllocationStacks_ = true; }
    // The temporary tree's runtime directory, which the program gets as XDG_RUNTIME_DIR.
    QString runtimeDirectory() const;

    // Starts the program and waits until it runs. false, with the reason in errorString(), when
    // the binary is unknown or does not start.
    bool start();
    qint64 pid() const { return process_.processId(); }
    // true from a successful start() until the program is seen to have ended.
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // Ends the program at once with SIGKILL, as a crash or power loss would, and waits for it.
    void kill();
    // Waits at most timeoutMs for the program to end. true when it has ended.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

    // true when the program has ended by itself with exit status 0.
    bool exitedWithZero() const;
    // Waits at most timeoutMs for the program to end; true when it has ended by itself with exit
    // status 0 (outcome() then tells what happened instead).
    bool waitForCleanExit(int timeoutMs) { return waitForExit(timeoutMs) && exitedWithZero(); }
    // How the program ended and what it wrote to standard error, for failure messages.
    QString outcome();

    // Everything the program has written to standard error so far.
    QByteArray standardError();
    QString errorString() const { return errorString_; }

private:
    // The temporary tree, or the one of the run whose session this one shares.
    QString root() const { return sharedRoot_.isEmpty() ? root_.path() : sharedRoot_; }

    QTemporaryDir root_;
    QString sharedRoot_;
    QString display_;
    bool withHome_ = true;
    QByteArray homeName_;
    QDateTime fakeStart_;
    QString fakeClockFile_;
    bool withTimeZone_ = true;
    QStringList launcher_;
    QProcessEnvironment extraEnvironment_;
    bool fullAllocationStacks_ = false;
    QProcess process_;
    QByteArray standardError_;
    QString errorString_;
};
