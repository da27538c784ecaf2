// The main window's context menu.
#include "app/mainmenu.h"

#include "autostart/autostart.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

MainMenu::MainMenu(QWidget *window) : QObject(window), window_(window), menu_(new QMenu(window))
{
    // A new item is added here: menu_->addAction(...) and a connect to what it does; an item
    // whose state can change elsewhere is brought up to date in refresh().
    startAtLogin_ = menu_->addAction(tr("Start at login"));
    startAtLogin_->setCheckable(true);
    connect(startAtLogin_, &QAction::triggered, this, [this](bool on) { setStartAtLogin(on); });

    connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(window, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &position) { menu_->popup(window_->mapToGlobal(position)); });
    refresh();
}

void MainMenu::refresh()
{
    // The entry may have been changed from the command line or by hand since the last look.
    startAtLogin_->setChecked(autostartEnabled());
}

void MainMenu::setStartAtLogin(bool on)
{
    QString error;
    if (!(on ? enableAutostart(&error) : disableAutostart(&error)))
        QMessageBox::warning(window_, tr("Start at login"), error);
    refresh();
}
