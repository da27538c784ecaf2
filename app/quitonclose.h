// QuitOnClose: ends the event loop when the main window is closed, whatever else is open.
#pragma once

#include <QObject>

class QWidget;

class QuitOnClose : public QObject
{
    Q_OBJECT
public:
    // Watches window through a CloseWatch and quits the application when it gets a close
    // event, so that an open calendar or editor does not keep the program running. The watch
    // goes with the window; the quitting ends with this object.
    explicit QuitOnClose(QWidget *window, QObject *parent = nullptr);
    ~QuitOnClose() override;
};
