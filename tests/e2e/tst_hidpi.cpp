// End to end on a scaled screen: with QT_SCALE_FACTOR=2 every window is laid out in
// device-independent pixels, so on a screen of twice the pixels each is exactly twice as large.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QtTest>

namespace {

// A Tuesday; March 2024 needs six grid rows, and the 12th is in the third.
const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));
const QString EditorName = QStringLiteral("^Tuesday March, 12th 2024$");
// The screen in device-independent pixels; the scaled server has scale times as many.
const QSize LogicalScreen(1024, 768);

struct WindowSizes
{
    QSize main;
    QSize calendar;
    QSize editor;
};

} // namespace

class TestHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void windowsScaleWithTheScreen_data();
    void windowsScaleWithTheScreen();

private:
    // The settled sizes of the three windows at scale, each named in a screenshot; invalid sizes
    // where a window did not open (the test has failed then).
    WindowSizes sizesAt(const QString &scale);
};

WindowSizes TestHiDpi::sizesAt(const QString &scale)
{
    WindowSizes sizes;
    const qreal factor = scale.toDouble();
    XServer server;
    if (!QTest::qVerify(server.start(10000, LogicalScreen * factor), "server.start()", qPrintable(server.errorString()),
                        __FILE__, __LINE__))
        return sizes;
    ProgramRun run(server.display());
    QString error;
    if (!QTest::qVerify(writeEventFile(run.storeFile(),
                                       {storedEvent(1, QDate(2024, 3, 12), 8, 0, "Gym"),
                                        storedEvent(2, QDate(2024, 3, 5), 18, 0, "Choir")},
                                       &error),
                        "writeEventFile()", qPrintable(error), __FILE__, __LINE__))
        return sizes;
    run.setFakeTime(Start);
    run.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), scale);
    const ShownWindow mainWindow = startAndWaitForWindow(server, run);
    if (!QTest::qVerify(mainWindow, "mainWindow", mainWindow.failure.constData(), __FILE__, __LINE__))
        return sizes;
    sizes.main = server.settledSize(mainWindow);
    if (!server.click(mainWindow, clockButton(sizes.main)))
        return sizes;
    const quint64 calendar = server.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    if (!calendar)
        return sizes;
    sizes.calendar = server.settledSize(calendar);
    if (!server.click(calendar, cellCentre(sizes.calendar, GridPlace{2, 2, 6})))
        return sizes;
    const quint64 editor = server.waitForNewWindow(run.pid(), {}, EditorName, WindowTimeoutMs);
    if (!editor)
        return sizes;
    sizes.editor = server.settledSize(editor);
    server.screenshot(artefactPath(QStringLiteral("hidpi-scale-%1.png").arg(scale)));

    server.closeWindow(mainWindow);
    QTest::qVerify(run.waitForCleanExit(ExitTimeoutMs), "run.waitForCleanExit(ExitTimeoutMs)",
                   qPrintable(run.outcome()), __FILE__, __LINE__);
    return sizes;
}

void TestHiDpi::windowsScaleWithTheScreen_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("2") << QStringLiteral("2");
}

void TestHiDpi::windowsScaleWithTheScreen()
{
    QFETCH(QString, scale);
    const WindowSizes plain = sizesAt(QStringLiteral("1"));
    if (QTest::currentTestFailed())
        return;
    const WindowSizes scaled = sizesAt(scale);
    if (QTest::currentTestFailed())
        return;
    const qreal factor = scale.toDouble();
    QVERIFY(plain.main.isValid() && plain.calendar.isValid() && plain.editor.isValid());
    QCOMPARE(scaled.main, plain.main * factor);
    QCOMPARE(scaled.calendar, plain.calendar * factor);
    QCOMPARE(scaled.editor, plain.editor * factor);
}

QTEST_GUILESS_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
