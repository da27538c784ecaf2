// End to end: the program used with the keyboard alone, from the clock to a saved event.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QtTest>

namespace {

// A Tuesday; three weeks on is Tuesday 2 April.
const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clockToSavedEventByKeys();

private:
    XServer server_;
};

void TestKeyboard::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestKeyboard::clockToSavedEventByKeys()
{
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(1, QDate(2024, 4, 10), 8, 0, "Tax")}, &error),
             qPrintable(error));
    run.setFakeTime(Start);
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    // The clock button has the focus in the main window; Space presses it.
    QVERIFY(server_.focusWindow(mainWindow));
    QVERIFY(server_.pressKeys({QStringLiteral("space")}));
    const quint64 calendar = server_.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    QVERIFY2(calendar, qPrintable(run.outcome()));

    // The calendar opens on today; three weeks down pages into April, and Enter opens the day.
    QVERIFY(server_.focusWindow(calendar));
    QVERIFY(server_.pressKeys(
        {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
    const quint64 editor =
        server_.waitForNewWindow(run.pid(), {}, QStringLiteral("^Tuesday April, 2nd 2024$"), WindowTimeoutMs);
    QVERIFY2(editor, qPrintable(run.outcome()));

    // The hours have the focus: 9, then Tab to the minutes, 45; eight more Tabs reach the text,
    // and Enter there saves.
    QVERIFY(server_.focusWindow(editor));
    QStringList keys{QStringLiteral("9"), QStringLiteral("Tab"), QStringLiteral("4"), QStringLiteral("5")};
    for (int i = 0; i < 8; ++i)
        keys << QStringLiteral("Tab");
    keys << QStringLiteral("L") << QStringLiteral("u") << QStringLiteral("n") << QStringLiteral("c")
         << QStringLiteral("h") << QStringLiteral("Return") << QStringLiteral("Escape");
    QVERIFY(server_.pressKeys(keys));
    QVERIFY2(server_.waitUntilGone(run.pid(), editor, WindowTimeoutMs), "Escape left the editor open");

    QVERIFY(server_.focusWindow(calendar));
    QVERIFY(server_.pressKeys({QStringLiteral("Escape")}));
    QVERIFY2(server_.waitUntilGone(run.pid(), calendar, WindowTimeoutMs), "Escape left the calendar open");

    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));

    QMap<QByteArray, QByteArray> records;
    QVERIFY2(readStoreRecords(run.storeFile(), &records, &error), qPrintable(error));
    QStringList comments;
    for (const QByteArray &record : std::as_const(records)) {
        if (record.contains("Lunch"))
            comments << QString::fromLatin1(record.mid(record.indexOf("Lunch"), 5));
    }
    QCOMPARE(comments, QStringList{QStringLiteral("Lunch")});
}

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
