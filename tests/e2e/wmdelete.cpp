// The window manager's close request, sent to a window with Xlib.
#include "wmdelete.h"

// Xlib last: its macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/Xlib.h>

#include <memory>

namespace {

// Opens its own connection to the X display, checks that the window lists WM_DELETE_WINDOW among
// its protocols, and only then sends the message that requests a close. Xlib reports failed
// requests through a handler shared by the whole process, so a temporary one turns them into a
// flag that decides the result. The deleters free the atom list first and the connection on
// return.
struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

struct XFreeDeleter
{
    void operator()(Atom *atoms) const { XFree(atoms); }
};

// Xlib's default error handler ends the process; a bad window id must only fail the call.
bool errorSeen = false;
int noteError(Display *, XErrorEvent *)
{
    errorSeen = true;
    return 0;
}

} // namespace

bool sendDeleteWindow(const QByteArray &displayName, unsigned long window, QString *error)
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.constData()));
    if (!display) {
        *error = QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(displayName));
        return false;
    }
    // A flag left true by an earlier call would make this one fail.
    errorSeen = false;
    const auto previousHandler = XSetErrorHandler(noteError);
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);

    Atom *listed = nullptr;
    int count = 0;
    bool supported = false;
    if (XGetWMProtocols(display.get(), window, &listed, &count) != 0) {
        const std::unique_ptr<Atom, XFreeDeleter> owner(listed);
        for (int i = 0; i < count; ++i)
            supported = supported || listed[i] == deleteWindow;
    }

    bool sent = false;
    if (supported) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        // Format 32 means the data is read as longs: the protocol atom, then a timestamp.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
        // XSendEvent only queues the request. The round trip brings any error back while noteError
        // is still installed; without it a window that has just vanished could pass as a success.
        XSync(display.get(), False);
    }
    XSetErrorHandler(previousHandler);

    if (!supported)
        *error = QStringLiteral("window 0x%1 does not take WM_DELETE_WINDOW").arg(window, 0, 16);
    else if (!sent || errorSeen)
        *error = QStringLiteral("sending WM_DELETE_WINDOW to 0x%1 failed").arg(window, 0, 16);
    return supported && sent && !errorSeen;
}
