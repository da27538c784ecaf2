// A second start's request brings a minimised or hidden main window back.
#include "app/bringtofront.h"

#include <QTest>
#include <QWidget>

class TestBringToFront : public QObject
{
    Q_OBJECT
private slots:
    void comesBack_data();
    void comesBack();
};

void TestBringToFront::comesBack_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised") << true;
    // In this row the window is never shown before the call, and a new QWidget starts out hidden.
    QTest::newRow("hidden") << false;
}

void TestBringToFront::comesBack()
{
    QFETCH(bool, minimised);
    QWidget window;
    if (minimised)
        window.showMinimized();
    bringToFront(&window);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    // The window system grants activation some time later, so this check retries, while visibility
    // must hold as soon as bringToFront returns.
    QTRY_VERIFY(window.isActiveWindow());
}

QTEST_MAIN(TestBringToFront)
#include "tst_bringtofront.moc"
