// QuitOnClose: the main window's close request, wired to the end of the event loop.
#include "app/quitonclose.h"

#include "app/closewatch.h"

#include <QCoreApplication>

QuitOnClose::QuitOnClose(QWidget *window, QObject *parent) : QObject(parent)
{
    // The window still closes as usual.
    const auto *watch = new CloseWatch(window);
    connect(watch, &CloseWatch::closeRequested, this, [] { QCoreApplication::quit(); });
}

QuitOnClose::~QuitOnClose() = default;
