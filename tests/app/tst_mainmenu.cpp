// The main window's context menu: it opens from the clock button, and "Start at login" follows
// the autostart entry both ways.
#include "app/mainmenu.h"

#include "autostart/autostart.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestMainMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensFromAChild();
    void startAtLoginFollowsTheEntry();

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

QTEST_MAIN(TestMainMenu)
#include "tst_mainmenu.moc"
