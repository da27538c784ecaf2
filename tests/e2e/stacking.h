// The order in which top-level windows lie on top of each other, read with Xlib.
#pragma once

#include <QByteArray>
#include <QList>

// The root window's children on display, bottom first; empty when the display cannot be opened.
// Without a window manager, each top-level window of a program is one of them.
QList<unsigned long> stackingOrder(const QByteArray &display);
