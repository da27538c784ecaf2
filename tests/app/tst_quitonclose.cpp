// Closing the main window ends the event loop even while other windows are open.
#include "app/quitonclose.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

class TestQuitOnClose : public QObject
{
    Q_OBJECT
private slots:
    void closingTheMainWindowQuits_data();
    void closingTheMainWindowQuits();
    void closingAnotherWindowDoesNot();
};

namespace {
// Runs the application's event loop with a safety exit, so that a fault fails the test
// instead of hanging it.
int runLoop()
{
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    return QApplication::exec();
}
} // namespace

void TestQuitOnClose::closingTheMainWindowQuits_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("guarded main window") << true << 0;
    // Without the guard Qt would keep running for the other window: the fallback exit ends it.
    QTest::newRow("unguarded, for contrast") << false << 7;
}

void TestQuitOnClose::closingTheMainWindowQuits()
{
    QFETCH(bool, guarded);
    QFETCH(int, exitCode);
    QWidget mainWindow;
    QWidget calendar; // another top-level window of the program, still open
    std::unique_ptr<QuitOnClose> quitOnClose;
    if (guarded)
        quitOnClose = std::make_unique<QuitOnClose>(&mainWindow);
    mainWindow.show();
    calendar.show();
    QTimer::singleShot(0, &mainWindow, [&] { mainWindow.close(); });
    QTimer::singleShot(50, &mainWindow, [] { QCoreApplication::exit(7); });
    QCOMPARE(runLoop(), exitCode);
}

void TestQuitOnClose::closingAnotherWindowDoesNot()
{
    QWidget mainWindow;
    QWidget editor;
    const QuitOnClose quitOnClose(&mainWindow);
    mainWindow.show();
    editor.show();
    QTimer::singleShot(0, &editor, [&] { editor.close(); });
    // Still running after the editor closed: only the explicit exit below ends the loop.
    QTimer::singleShot(50, &mainWindow, [] { QCoreApplication::exit(7); });
    QCOMPARE(runLoop(), 7);
    QVERIFY(mainWindow.isVisible());
}

QTEST_MAIN(TestQuitOnClose)
#include "tst_quitonclose.moc"
