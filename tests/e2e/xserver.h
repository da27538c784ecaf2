// A private X display for end-to-end tests: one Xvfb server and the operations a test needs on its windows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class XServer
{
public:
    XServer();
    // Stops the server if it still runs.
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts Xvfb with one screen of screenSize pixels on a free display number and waits, at
    // most timeoutMs, until it takes clients. true when it does; false otherwise, with the
    // reason in errorString().
    bool start(int timeoutMs = 10000, QSize screenSize = QSize(1024, 768));

    // The display name, ":<n>"; empty until start() has succeeded.
    QString display() const { return display_; }
    // Why the last failed operation failed.
    QString errorString() const { return errorString_; }

    // The mapped top-level windows whose _NET_WM_PID is pid and, when nameRegex is not empty, whose
    // name matches it; empty when there are none or the search failed.
    QList<quint64> visibleWindows(qint64 pid, const QString &nameRegex = QString());
    // Polls visibleWindows() until one is found, timeoutMs have passed or keepWaiting, when
    // given, answers false (the program has ended, say); the first found, or 0.
    quint64 waitForWindow(qint64 pid, const QString &nameRegex, int timeoutMs,
                          const std::function<bool()> &keepWaiting = {});
    // A mapped window of pid that is none of known, named after nameRegex when it is not empty;
    // 0 when none shows up within timeoutMs.
    quint64 waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex, int timeoutMs);
    // Polls until window is no longer among pid's mapped windows; false when it still is after
    // timeoutMs.
    bool waitUntilGone(qint64 pid, quint64 window, int timeoutMs);
    // The window's size once it stops changing (Qt may still resize a window it has just mapped):
    // the same size twice 100 ms apart within two seconds; an invalid size when it never settles.
    QSize settledSize(quint64 window);

    // The window's position on the screen and its size; an invalid rectangle on failure.
    QRect geometry(quint64 window);

    struct SizeHints
    {
        QSize minimum; // invalid when the window gives none
        QSize maximum;
    };
    // The minimum and maximum size the window asks the window manager for (WM_NORMAL_HINTS).
    SizeHints sizeHints(quint64 window);

    // Moves the pointer to point, relative to the window's top left corner, and clicks button
    // (1 the left, 3 the right). true when the tool reported success.
    bool click(quint64 window, QPoint point, int button = 1);

    // Gives the window the keyboard focus, as a window manager does for the window clicked or
    // raised (there is none on this server). true when the tool reported success.
    bool focusWindow(quint64 window);

    // Presses and releases each key (an X key name: "Tab", "Return", "a") in turn, as a keyboard
    // does, into the window that has the focus. true when the tool reported success.
    bool pressKeys(const QStringList &keys);

    // Asks the window to close the way a window manager's close button does: a WM_DELETE_WINDOW
    // client message. false when the window does not take part in that protocol or sending failed.
    bool closeWindow(quint64 window);

    // Writes a picture of the whole screen to path (for people to look at; never compared).
    bool screenshot(const QString &path);

private:
    struct ToolResult
    {
        bool ran = false; // started and finished in time
        int exitCode = -1;
        QByteArray output;
    };
    // Runs an X tool against this display, at most timeoutMs.
    ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

    QProcess process_;
    QString display_;
    QString errorString_;
};
