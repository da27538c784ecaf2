// The main window's context menu: what the right mouse button (or the menu key) offers on the
// clock button and anywhere else on the window.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

class MainMenu : public QObject
{
    Q_OBJECT
public:
    // Gives window (and through it its buttons, which pass the request on) a context menu.
    // The menu is window's child; the window's look and size do not change.
    explicit MainMenu(QWidget *window);

    // The menu, for inspection.
    QMenu *menu() const { return menu_; }
    // The "Start at login" item, checked while the autostart entry is on.
    QAction *startAtLoginAction() const { return startAtLogin_; }

private:
    // Brings every item's state up to date; run each time before the menu opens.
    void refresh();
    void setStartAtLogin(bool on);

    QWidget *window_;
    QMenu *menu_;
    QAction *startAtLogin_;
};
