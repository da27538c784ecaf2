// The window manager's close request, sent with Xlib (xdotool can only destroy a window).
#pragma once

#include <QByteArray>
#include <QString>

// Sends window on display a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. false, with
// the reason in error, when the display cannot be opened, the window does not list
// WM_DELETE_WINDOW in its WM_PROTOCOLS (a window manager would not ask it then) or sending failed.
bool sendDeleteWindow(const QByteArray &display, unsigned long window, QString *error);
