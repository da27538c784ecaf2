// End to end: a notice stored in the event file comes up as the "Reminder" box when its minute starts.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Every row starts the clock six seconds before its notice is due: long enough for the
// program to come up first (it schedules from the moment it starts), short enough to keep
// the test quick.
constexpr qint64 LeadMs = 6000;

} // namespace

class TestReminder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noticeComesUp_data();
    void noticeComesUp();

private:
    XServer server_;
};

void TestReminder::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestReminder::noticeComesUp_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QList<StoredEvent>>("events");

    const QDate tuesday(2024, 3, 5);
    // The stand-up's notice passed before the start: it must not come up at all.
    QTest::newRow("one-off event, 15 minutes ahead")
        << QDateTime(tuesday, QTime(10, 15))
        << QList<StoredEvent>{storedEvent(1, tuesday, 10, 0, "Stand-up", {0}),
                              storedEvent(1, tuesday, 10, 30, "Dentist", {15})};
    QTest::newRow("weekly event, at its own time")
        << QDateTime(QDate(2024, 3, 7), QTime(19, 0))
        << QList<StoredEvent>{storedEvent(2, QDate(2024, 3, 7), 19, 0, "Choir", {0})};
    QTest::newRow("yearly event, one day ahead across a month end")
        << QDateTime(QDate(2024, 2, 29), QTime(9, 0))
        << QList<StoredEvent>{storedEvent(5, QDate(2024, 3, 1), 9, 0, "Rent", {1440})};
}

void TestReminder::noticeComesUp()
{
    QFETCH(QDateTime, due);
    QFETCH(QList<StoredEvent>, events);

    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), events, &error), qPrintable(error));
    const QByteArray storeBefore = fileContents(run.storeFile());

    // A last run ended a minute before the start: a start slower than the lead still shows the
    // notice, caught up.
    QVERIFY(writeReminderMark(run.dataDirectory(), due.addMSecs(-LeadMs).addSecs(-60)));
    run.setFakeTime(due.addMSecs(-LeadMs));
    QElapsedTimer sinceStart;
    sinceStart.start();
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    const qint64 windowAfterMs = sinceStart.elapsed();
    // While the program's clock is certainly before the notice, no box may be up yet. On a
    // machine so slow that the window took most of the lead, this check is left out.
    if (windowAfterMs < LeadMs - 1000)
        QVERIFY2(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), "a reminder came up too early");

    const quint64 box = server_.waitForWindow(run.pid(), ReminderName, LeadMs + WindowTimeoutMs);
    QVERIFY2(box, qPrintable(server_.errorString() + QStringLiteral("; stderr: ") +
                             QString::fromLocal8Bit(run.standardError())));
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("reminder-%1.png").arg(dataTagInFileName()))),
             qPrintable(server_.errorString()));

    // The box goes by itself; the main window stays.
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
    // Reminding reads the store and never writes it.
    QCOMPARE(fileContents(run.storeFile()), storeBefore);
}

QTEST_GUILESS_MAIN(TestReminder)
#include "tst_reminder.moc"
