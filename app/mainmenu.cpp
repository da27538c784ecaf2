// The main window's context menu.
#include "app/mainmenu.h"

#include "autostart/autostart.h"
#include "icalendar/eventtransfer.h"
#include "settings/settings.h"
#include "sync/syncmapuids.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

namespace {

const QString CalendarFiles = QStringLiteral("iCalendar files (*.ics);;All files (*)");

QString askWithFileDialog(QWidget *parent, bool saving)
{
    return saving
               ? QFileDialog::getSaveFileName(parent, MainMenu::tr("Export events"),
                                              QDir::home().filePath(QStringLiteral("velmorin.ics")), CalendarFiles)
               : QFileDialog::getOpenFileName(parent, MainMenu::tr("Import events"), QDir::homePath(), CalendarFiles);
}

// The summary in a message box, with the lines about single events behind its details button.
void showReport(QWidget *parent, const QString &title, const TransferReport &report)
{
    QMessageBox box(report.status == 0 ? QMessageBox::Information : QMessageBox::Warning, title, report.summary,
                    QMessageBox::Ok, parent);
    if (!report.details.isEmpty())
        box.setDetailedText(report.details.join(QLatin1Char('\n')));
    box.exec();
}

} // namespace

MainMenu::MainMenu(QWidget *window)
    : QObject(window), window_(window), menu_(new QMenu(window)), askForFile_(askWithFileDialog)
{
    // A new item is added here: menu_->addAction(...) and a connect to what it does; an item
    // whose state can change elsewhere is brought up to date in refresh().
    startAtLogin_ = menu_->addAction(tr("Start at login"));
    startAtLogin_->setCheckable(true);
    connect(startAtLogin_, &QAction::triggered, this, [this](bool on) { setStartAtLogin(on); });
    notifications_ = menu_->addAction(tr("Desktop notifications"));
    notifications_->setCheckable(true);
    connect(notifications_, &QAction::triggered, this, [this](bool on) { setNotifications(on); });

    menu_->addSeparator();
    export_ = menu_->addAction(tr("Export events…"));
    connect(export_, &QAction::triggered, this, [this] { exportEvents(); });
    import_ = menu_->addAction(tr("Import events…"));
    connect(import_, &QAction::triggered, this, [this] { importEvents(); });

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
    notifications_->setChecked(readSettings(programSettingsPath()).settings.notifications);
}

void MainMenu::setStartAtLogin(bool on)
{
    QString error;
    if (!(on ? enableAutostart(&error) : disableAutostart(&error)))
        QMessageBox::warning(window_, tr("Start at login"), error);
    refresh();
}

void MainMenu::setNotifications(bool on)
{
    QString error;
    if (!updateSettings(
            programSettingsPath(), [on](Settings &settings) { settings.notifications = on; }, &error))
        QMessageBox::warning(window_, tr("Desktop notifications"), error);
    refresh();
}

void MainMenu::exportEvents()
{
    const QString path = askForFile_(window_, true);
    if (!path.isEmpty())
        showReport(window_, tr("Export events"), exportEventFile(path, syncMapUids()));
}

void MainMenu::importEvents()
{
    const QString path = askForFile_(window_, false);
    if (!path.isEmpty())
        showReport(window_, tr("Import events"), importEventFile(path));
}
