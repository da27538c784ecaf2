// The stacking order of top-level windows, read from the X server.
#include "stacking.h"

// Xlib last: its macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/Xlib.h>

#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

} // namespace

QList<unsigned long> stackingOrder(const QByteArray &displayName)
{
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.constData()));
    QList<unsigned long> order;
    if (!display)
        return order;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count) == 0)
        return order;
    for (unsigned int i = 0; i < count; ++i)
        order.append(children[i]);
    if (children)
        XFree(children);
    return order;
}
