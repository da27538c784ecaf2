// A private Xvfb display and the window operations the tests need on it.
#include "xserver.h"

#include "stopprocess.h"
#include "wmdelete.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

namespace {

// Milliseconds between two looks in the window polling loops; settledSize() keeps its own 100. In
// start() it bounds a single read, so a dead server or an expired deadline is noticed about this
// soon.
constexpr int PollMs = 50;

} // namespace

XServer::XServer()
{
    // Xvfb's log is of no use to the tests; only the display number on fd 1 is read.
    process_.setStandardErrorFile(QProcess::nullDevice());
}

XServer::~XServer()
{
    // The destructor's body runs before the members are destroyed, so process_ is still whole
    // here. QProcess's own destructor would warn about a process that still runs and kill it.
    stopProcess(process_);
}

bool XServer::start(int timeoutMs, QSize screenSize)
{
    // The default 1024 by 768 gives "1024x768x24", where the last number is the colour depth in
    // bits.
    const QString screen = QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height());
    // -displayfd makes Xvfb pick a free display number itself and write it once it takes
    // clients, so parallel tests never race for a number and nobody waits on a guess.
    process_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // This wait only tells that the program was launched, and fails when Xvfb is not installed.
    // That the server takes clients is known only from the number read below.
    if (!process_.waitForStarted(timeoutMs)) {
        errorString_ = QStringLiteral("Xvfb did not start: %1").arg(process_.errorString());
        return false;
    }
    QByteArray announced;
    const QDeadlineTimer deadline(timeoutMs);
    // The number may arrive in pieces, so the bytes are gathered until the newline: a lone "9"
    // could be the first half of "99".
    while (!announced.contains('\n')) {
        // Looking at the process state as well ends the wait early when Xvfb has died, instead of
        // using up the whole timeout.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            errorString_ = QStringLiteral("Xvfb gave no display number");
            return false;
        }
        // A wait that ends without output is ordinary here, so its result is not looked at; the
        // loop's condition decides from the gathered bytes.
        process_.waitForReadyRead(PollMs);
        announced += process_.readAllStandardOutput();
    }
    // "99\n" becomes ":99". It is set on success alone, so display() stays empty after a failed
    // first start.
    display_ = QLatin1Char(':') + QString::fromLatin1(announced.trimmed());
    return true;
}

// Blocks until the tool has ended or timed out. Callers judge by the result: ran is false and
// exitCode -1 when the tool could not be started or was too slow. errorString_ is set on failure
// but not cleared on success.
XServer::ToolResult XServer::runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    // The tool keeps the caller's environment, PATH included; replacing DISPLAY sends it to this
    // server and not to the screen the tests were started from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(environment);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    ToolResult result;
    if (!tool.waitForFinished(timeoutMs)) {
        errorString_ = QStringLiteral("%1 did not finish: %2").arg(program, tool.errorString());
        // tool is a local object, so the process is ended and waited for here, before the QProcess
        // goes out of scope.
        tool.kill();
        tool.waitForFinished(1000);
        return result;
    }
    // A tool that crashed has ended in time, yet it counts as not run; its output is still handed
    // over.
    result.ran = tool.exitStatus() == QProcess::NormalExit;
    result.exitCode = tool.exitCode();
    result.output = tool.readAllStandardOutput();
    if (!result.ran || result.exitCode != 0)
        errorString_ =
            QStringLiteral("%1 %2 failed with %3").arg(program, arguments.join(QLatin1Char(' '))).arg(result.exitCode);
    return result;
}

QList<quint64> XServer::visibleWindows(qint64 pid, const QString &nameRegex)
{
    // Without --all, xdotool search accepts a window that meets one of the conditions, so a window
    // of another process with a fitting name would be found too.
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid)};
    if (!nameRegex.isEmpty())
        arguments << QStringLiteral("--name") << nameRegex;
    // xdotool ends with 1 when nothing matches; that is an empty answer, not a failure.
    const ToolResult result = runTool(QStringLiteral("xdotool"), arguments);
    QList<quint64> windows;
    if (!result.ran)
        return windows;
    const QList<QByteArray> lines = result.output.split('\n');
    for (const QByteArray &line : lines) {
        bool ok = false;
        // The output ends with a newline, so split() leaves an empty last piece; it does not parse
        // as a number and is skipped.
        const quint64 window = line.trimmed().toULongLong(&ok);
        if (ok)
            windows.append(window);
    }
    return windows;
}

// Looks once before it tests a limit, so a timeout of 0 still gets one search, and a window that
// is already there is returned even when keepWaiting would answer false.
quint64 XServer::waitForWindow(qint64 pid, const QString &nameRegex, int timeoutMs,
                               const std::function<bool()> &keepWaiting)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<quint64> windows = visibleWindows(pid, nameRegex);
        if (!windows.isEmpty())
            return windows.first();
        if (keepWaiting && !keepWaiting()) {
            errorString_ =
                QStringLiteral("no mapped window of pid %1 named /%2/ before the wait ended").arg(pid).arg(nameRegex);
            return 0;
        }
        if (deadline.hasExpired()) {
            errorString_ = QStringLiteral("no mapped window of pid %1 named /%2/ within %3 ms")
                               .arg(pid)
                               .arg(nameRegex)
                               .arg(timeoutMs);
            return 0;
        }
        // Keeps the caller's QProcess objects reading their pipes while we poll.
        QTest::qWait(PollMs);
    }
}

// Compares window ids with known, usually an earlier answer of visibleWindows(); ids in known that
// have since closed do no harm.
quint64 XServer::waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const quint64 window : visibleWindows(pid, nameRegex)) {
            if (!known.contains(window))
                return window;
        }
        if (deadline.hasExpired())
            return 0;
        QTest::qWait(PollMs);
    }
}

bool XServer::waitUntilGone(qint64 pid, quint64 window, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Searches by pid without a name, so a window that merely changes its title does not count as
    // gone.
    while (visibleWindows(pid).contains(window)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(PollMs);
    }
    return true;
}

QSize XServer::settledSize(quint64 window)
{
    QSize last = geometry(window).size();
    // With the readings 200x100, 640x480 and 640x480 the second round returns 640x480. Twenty
    // rounds of 100 ms make the two seconds.
    for (int round = 0; round < 20; ++round) {
        QTest::qWait(100);
        const QSize now = geometry(window).size();
        if (now == last && now.isValid())
            return now;
        last = now;
    }
    return QSize();
}

QRect XServer::geometry(quint64 window)
{
    const ToolResult result = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                  QStringLiteral("--shell"), QString::number(window)});
    if (!result.ran || result.exitCode != 0)
        return QRect();
    // Width and height start at -1, so output that lacks either of them gives an invalid
    // rectangle.
    int x = 0, y = 0, width = -1, height = -1;
    const QList<QByteArray> lines = result.output.split('\n');
    for (const QByteArray &line : lines) {
        // "WIDTH=640" is cut into the name WIDTH and the value 640; lines with other names are
        // dropped below.
        const int equals = line.indexOf('=');
        const QByteArray name = line.left(equals);
        const int value = line.mid(equals + 1).trimmed().toInt();
        if (name == "X")
            x = value;
        else if (name == "Y")
            y = value;
        else if (name == "WIDTH")
            width = value;
        else if (name == "HEIGHT")
            height = value;
    }
    return QRect(x, y, width, height);
}

XServer::SizeHints XServer::sizeHints(quint64 window)
{
    const ToolResult result = runTool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS")});
    SizeHints hints;
    if (!result.ran || result.exitCode != 0)
        return hints;
    const QString text = QString::fromLocal8Bit(result.output);
    static const QRegularExpression minimum(QStringLiteral("minimum size: (\\d+) by (\\d+)"));
    static const QRegularExpression maximum(QStringLiteral("maximum size: (\\d+) by (\\d+)"));
    // Each limit is searched for by itself, so a window that gives a minimum alone leaves maximum
    // an invalid QSize.
    if (const auto match = minimum.match(text); match.hasMatch())
        hints.minimum = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    if (const auto match = maximum.match(text); match.hasMatch())
        hints.maximum = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return hints;
}

bool XServer::focusWindow(quint64 window)
{
    // --sync waits until the window has the focus; one that never takes it ends in runTool()'s
    // timeout and gives false.
    const ToolResult result = runTool(
        QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    return result.ran && result.exitCode == 0;
}

bool XServer::pressKeys(const QStringList &keys)
{
    // Real key events through the server, not events sent to one window, which Qt may ignore.
    const ToolResult result =
        runTool(QStringLiteral("xdotool"),
                QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys);
    return result.ran && result.exitCode == 0;
}

bool XServer::click(quint64 window, QPoint point, int button)
{
    // A synchronous move to where the pointer already is waits forever, so the pointer first
    // goes to the screen's corner, where no test clicks (passing over a window only hovers).
    const ToolResult away =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    if (!away.ran || away.exitCode != 0)
        return false;
    // Move and click are chained in one xdotool call: --sync holds the click back until the
    // pointer has moved.
    const ToolResult result = runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                       QStringLiteral("--window"), QString::number(window), QString::number(point.x()),
                                       QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
    return result.ran && result.exitCode == 0;
}

bool XServer::closeWindow(quint64 window)
{
    // true means that the message was sent, not that the window has closed; waitUntilGone() tells
    // that.
    return sendDeleteWindow(display_.toLocal8Bit(), static_cast<unsigned long>(window), &errorString_);
}

bool XServer::screenshot(const QString &path)
{
    const ToolResult result =
        runTool(QStringLiteral("import"),
                {QStringLiteral("-display"), display_, QStringLiteral("-window"), QStringLiteral("root"), path});
    return result.ran && result.exitCode == 0;
}
