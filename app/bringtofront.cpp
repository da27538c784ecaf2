// Bringing the main window up when a second start asks for it.
#include "app/bringtofront.h"

#include <QWidget>

void bringToFront(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
