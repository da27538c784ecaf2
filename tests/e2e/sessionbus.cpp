// A private D-Bus session bus and its accessibility bus, started and stopped.
#include "sessionbus.h"

#include "stopprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

SessionBus::SessionBus()
{
    QDir root(root_.path());
    root.mkdir(QStringLiteral("home"));
    root.mkdir(QStringLiteral("run"));
    QFile::setPermissions(runtimeDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    process_.setStandardErrorFile(QProcess::nullDevice());
}

SessionBus::~SessionBus()
{
    stopProcess(process_);
}

QString SessionBus::runtimeDirectory() const
{
    return root_.filePath(QStringLiteral("run"));
}

bool SessionBus::start(int timeoutMs)
{
    // No display: the accessibility bus is found through the session bus alone, on X11 and on
    // Wayland alike, and the sockets go to the temporary tree, not the tester's home.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!process_.waitForStarted(timeoutMs)) {
        errorString_ = QStringLiteral("dbus-daemon did not start: %1").arg(process_.errorString());
        return false;
    }
    QByteArray announced;
    const QDeadlineTimer deadline(timeoutMs);
    while (!announced.contains('\n')) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            errorString_ = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        process_.waitForReadyRead(50);
        announced += process_.readAllStandardOutput();
    }
    address_ = QString::fromLocal8Bit(announced.left(announced.indexOf('\n')).trimmed());
    return true;
}
