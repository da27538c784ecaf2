// QuitOnClose: ends the event loop when the main window is closed, whatever else is open.
#pragma once

#include <QObject>

class QuitOnClose : public QObject
{
    Q_OBJECT
public:
    // Watches window (which must outlive this object) and quits the application when it gets
    // a close event, so that an open calendar or editor does not keep the program running.
    explicit QuitOnClose(QObject *window, QObject *parent = nullptr);
    ~QuitOnClose() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *window_;
};
