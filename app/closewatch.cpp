// CloseWatch: an event filter that turns a window's close events into a signal.
#include "app/closewatch.h"

#include <QEvent>
#include <QWidget>

CloseWatch::CloseWatch(QWidget *window) : QObject(window)
{
    window->installEventFilter(this);
}

CloseWatch::~CloseWatch() = default;

bool CloseWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Close)
        emit closeRequested();
    return false;
}
