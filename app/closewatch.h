// CloseWatch: reports a close request to a window, from the window system or from close().
#pragma once

#include <QObject>

class QWidget;

class CloseWatch : public QObject
{
    Q_OBJECT
public:
    // Watches window and is its child, so it goes with the window. The window still handles
    // every close event as usual.
    explicit CloseWatch(QWidget *window);
    ~CloseWatch() override;

signals:
    // The window has got a close event (and closes, unless it ignores the event itself).
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
