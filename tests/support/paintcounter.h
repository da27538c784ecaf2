// Test helper: counts the paint events that reach the widgets it watches.
#pragma once

#include <QEvent>
#include <QObject>

// Install with installEventFilter() on each widget to watch; paints counts their paint events,
// which pass on unchanged.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
