// The main window's context menu: what the right mouse button (or the menu key) offers on the
// clock button and anywhere else on the window.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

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
    // The "Desktop notifications" item, checked while the settings say notifications are on.
    QAction *notificationsAction() const { return notifications_; }
    // "Export events…": asks for a file and writes every stored event there as iCalendar.
    QAction *exportAction() const { return export_; }
    // "Import events…": asks for an iCalendar file and stores its events that are new. The
    // running program schedules their reminders at its next minute tick, which finds the event
    // file changed.
    QAction *importAction() const { return import_; }

    // Asks the user for a file, one to write when saving, else one to read; empty when the user
    // cancels. The toolkit's file dialog unless a test sets another.
    using FileQuestion = std::function<QString(QWidget *parent, bool saving)>;
    void setFileQuestion(FileQuestion question) { askForFile_ = std::move(question); }

private:
    // Brings every item's state up to date; run each time before the menu opens.
    void refresh();
    void setStartAtLogin(bool on);
    void setNotifications(bool on);
    void exportEvents();
    void importEvents();

    QWidget *window_;
    QMenu *menu_;
    QAction *startAtLogin_;
    QAction *notifications_;
    QAction *export_;
    QAction *import_;
    FileQuestion askForFile_;
};
