// A private headless Wayland compositor, started and stopped.
#include "westonserver.h"

#include "stopprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// Runs weston in a temporary directory that holds its socket, log and home, so a run stays apart
// from the user's session. start() launches the process and polls until the socket exists and the
// log mentions the shell; only then does socketPath_ get its value. The log file is the one source
// for the other queries: log() reads it, countInLog() counts in it and waitForLog() repeats that
// count.
const QString SocketName = QStringLiteral("wayland-test");

} // namespace

WestonServer::WestonServer()
{
    // Wayland takes its runtime directory to be the owner's alone, mode 0700.
    QFile::setPermissions(root_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The waits here sleep without an event loop, so nothing would drain a pipe; a full one would
    // block weston.
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
}

// The body runs before the members are destroyed, so weston stops while root_ still exists.
WestonServer::~WestonServer()
{
    stopProcess(process_);
}

bool WestonServer::start(int timeoutMs)
{
    if (!root_.isValid()) {
        errorString_ = QStringLiteral("no temporary directory: %1").arg(root_.errorString());
        return false;
    }
    // Starts empty, so the caller's DISPLAY and WAYLAND_DISPLAY don't reach weston.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("HOME"), root_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.path());
    process_.setProcessEnvironment(environment);
    // The proto scope logs every request of every client: app ids, titles, new windows.
    process_.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                              QStringLiteral("--socket=") + SocketName, QStringLiteral("--idle-time=0"),
                                              QStringLiteral("--log=") + root_.filePath(QStringLiteral("weston.log")),
                                              QStringLiteral("--logger-scopes=log,proto")});
    if (!process_.waitForStarted(timeoutMs)) {
        errorString_ = QStringLiteral("weston did not start: %1").arg(process_.errorString());
        return false;
    }
    const QString socket = root_.filePath(SocketName);
    const QDeadlineTimer deadline(timeoutMs);
    // The socket appears once the compositor listens; its shell is up when the log says so.
    while (!QFileInfo::exists(socket) || !countInLog(QRegularExpression(QStringLiteral("desktop-shell|shell")))) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            errorString_ = QStringLiteral("weston did not come up: %1").arg(log());
            return false;
        }
        QThread::msleep(50);
    }
    socketPath_ = socket;
    return true;
}

QString WestonServer::log() const
{
    QFile file(root_.filePath(QStringLiteral("weston.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A line counts once however often it matches. The views point into text, which must outlive the
// loop.
int WestonServer::countInLog(const QRegularExpression &pattern) const
{
    int count = 0;
    const QString text = log();
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (pattern.match(line).hasMatch())
            ++count;
    }
    return count;
}

// Counts from the log's beginning, not from the call: with one window already logged, waiting for
// a second takes a count of 2.
bool WestonServer::waitForLog(const QRegularExpression &pattern, int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (countInLog(pattern) < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}
