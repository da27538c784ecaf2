// Bringing the main window up when a second start asks for it.
#pragma once

class QWidget;

// Shows window un-minimised, raises it above the other windows and asks for the keyboard focus
// (the window manager may still refuse it).
void bringToFront(QWidget *window);
