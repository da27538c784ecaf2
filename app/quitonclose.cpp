#include "app/quitonclose.h"

#include <QCoreApplication>
#include <QEvent>

QuitOnClose::QuitOnClose(QObject *window, QObject *parent) : QObject(parent), window_(window)
{
    window_->installEventFilter(this);
}

QuitOnClose::~QuitOnClose() = default;

bool QuitOnClose::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::Close)
        QCoreApplication::quit();
    return false; // the window still closes as usual
}
