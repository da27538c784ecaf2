// The main window's context menu: it opens from the clock button, and "Start at login" follows
// the autostart entry both ways.
#include "app/mainmenu.h"

#include "autostart/autostart.h"
#include "events/event.h"
#include "settings/settings.h"
#include "store/eventfile.h"
#include "support/freshstore.h"
#include "sync/syncmap.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// What the message box at the end of an export or import said.
struct Shown
{
    QString text;
    QString details;
};

// Triggers one of menu's actions with path as the file the user picks, and answers the message
// box at the end, whose texts it returns.
Shown throughDialogs(MainMenu &menu, QAction *action, const QString &path)
{
    menu.setFileQuestion([path](QWidget *, bool) { return path; });
    Shown shown;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = {box->text(), box->detailedText()};
            box->accept();
        }
    });
    answer.start();
    action->trigger();
    return shown;
}

} // namespace

class TestMainMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensFromAChild();
    void startAtLoginFollowsTheEntry();
    void notificationsFollowTheSettings();
    void exportAndImportThroughTheDialogs();

private:
    QTemporaryDir config_;
};

void TestMainMenu::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(config_.filePath(QStringLiteral("none"))));
}

void TestMainMenu::opensFromAChild()
{
    QWidget window;
    QPushButton button(QStringLiteral("clock"), &window);
    window.resize(200, 40);
    const QSize size = window.size();
    MainMenu menu(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The right button on the clock: the button passes the request on to the window.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&button, &event);
    QTRY_VERIFY(menu.menu()->isVisible());
    QVERIFY(menu.menu()->actions().contains(menu.startAtLoginAction()));
    menu.menu()->close();
    QCOMPARE(window.size(), size);
}

void TestMainMenu::startAtLoginFollowsTheEntry()
{
    QWidget window;
    MainMenu menu(&window);
    QAction *item = menu.startAtLoginAction();
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());

    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(autostartEnabled());

    // Turned off behind the menu's back (the command line, or by hand): the next opening shows it.
    QString error;
    QVERIFY2(disableAutostart(&error), qPrintable(error));
    emit menu.menu()->aboutToShow();
    QVERIFY(!item->isChecked());

    QVERIFY2(enableAutostart(&error), qPrintable(error));
    emit menu.menu()->aboutToShow();
    QVERIFY(item->isChecked());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!QFileInfo::exists(autostartEntryPath()));
}

void TestMainMenu::notificationsFollowTheSettings()
{
    FreshStore store;
    QVERIFY(store.open());
    QWidget window;
    MainMenu menu(&window);
    QAction *item = menu.notificationsAction();
    QCOMPARE(item->text(), QStringLiteral("Desktop notifications"));
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());
    const int besideStartAtLogin = menu.menu()->actions().indexOf(menu.startAtLoginAction()) + 1;
    QCOMPARE(menu.menu()->actions().indexOf(item), besideStartAtLogin);

    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(readSettings(programSettingsPath()).settings.notifications);

    // Turned off from the command line: the next opening shows it.
    QString error;
    QVERIFY(updateSettings(
        programSettingsPath(), [](Settings &settings) { settings.notifications = false; }, &error));
    emit menu.menu()->aboutToShow();
    QVERIFY(!item->isChecked());

    // A settings file the user has to mend: said in a box, and left as it is.
    QFile file(QString::fromLocal8Bit(programSettingsPath()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("notifications = yes\n");
    file.close();
    const Shown shown = throughDialogs(menu, item, QString());
    QVERIFY2(shown.text.contains(QLatin1String("correct or remove it")), qPrintable(shown.text));
    QVERIFY(!item->isChecked());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("notifications = yes\n"));
}

void TestMainMenu::exportAndImportThroughTheDialogs()
{
    QWidget window;
    MainMenu menu(&window);
    QCOMPARE(menu.exportAction()->text(), QStringLiteral("Export events…"));
    QCOMPARE(menu.importAction()->text(), QStringLiteral("Import events…"));
    const QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("events.ics"));
    {
        FreshStore source;
        QVERIFY(source.open());
        Event weekly(DayName(1), QStringLiteral("weekly"), 9, 0);
        Event once(2030, 1, 1, QStringLiteral("once"), 10, 0);
        QCOMPARE(weekly.save(), 0);
        QCOMPARE(once.save(), 0);
        // The weekly one came from the sync folder: it goes out with the UID it has there.
        SyncMap map;
        map.folder = QFile::encodeName(source.root());
        map.entries.push_back({weekly.key(), "weekly@phone", "weekly.ics", 0, {}, false});
        QString error;
        QVERIFY2(writeSyncMap(syncMapPath(eventFilePath()), map, &error), qPrintable(error));
        const Shown exported = throughDialogs(menu, menu.exportAction(), path);
        QCOMPARE(exported.text, QStringLiteral("exported 2 events"));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("\r\nUID:weekly@phone\r\n"));
    }
    // A to-do beside them, which the details name.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll().replace("END:VCALENDAR", "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:20240101T000000Z\r\n"
                                                              "SUMMARY:Todo\r\nEND:VTODO\r\nEND:VCALENDAR");
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(text), text.size());
    file.close();

    FreshStore target;
    QVERIFY(target.open());
    const Shown imported = throughDialogs(menu, menu.importAction(), path);
    QCOMPARE(
        imported.text,
        QStringLiteral("imported 2 events, skipped 1, unchanged 0; 2 of them have no notice and will never remind"));
    QVERIFY2(imported.details.startsWith(QStringLiteral("skipped \"Todo\" (line ")), qPrintable(imported.details));
    QCOMPARE(storedIds().size(), 2);
    dbResetForTests();
}

QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
