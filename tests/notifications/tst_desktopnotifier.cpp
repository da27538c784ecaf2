// Tests of the notices sent to a notification server: what Notify carries, what the user's
// answers do, and every way a notice comes back to be shown as a box.
#include "notifications/desktopnotifier.h"

#include "mocknotificationserver.h"
#include "sessionbus.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Runs the notifier against a mock notification server on a private session bus, started once for
// the whole run. Each test starts its own server on that bus, builds a DesktopNotifier over the
// one named connection and sends notices. It then makes the server answer, close, fail or leave,
// and reads the outcome from signal spies, openCount() and the recorded Notify calls. The server's
// signals arrive through the event loop, so tests wait with the QTRY macros before they compare.
const QString ConnectionName = QStringLiteral("under-test");

// Key 7, for instance, gives the record "record 7" and a due time 7 ms after 2024-03-05 09:00 UTC,
// so notices with different keys differ in both.
DesktopNotice notice(int key, const QString &text)
{
    return {key, QByteArray("record ") + QByteArray::number(key), 1709629200000 + key, text};
}
} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariants by their registered type; the tests read
        // them back with value<DesktopNotice>().
        qRegisterMetaType<DesktopNotice>();
        QVERIFY2(bus_.start(), qPrintable(bus_.errorString()));
        // The bus must be running first, as its address comes from it. The connection is stored
        // under the name, and QDBusConnection(ConnectionName) in the tests looks up this same one.
        QVERIFY(QDBusConnection::connectToBus(bus_.address(), ConnectionName).isConnected());
    }
    // The connection goes before bus_ does, which lives as long as the test object.
    void cleanupTestCase() { QDBusConnection::disconnectFromBus(ConnectionName); }

    void notifyCarriesTheNotice_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("a server with actions")
            << serverWithActions << QStringLiteral("15 minutes advanced notification\n10:00 AM - Dentist")
            << QStringLiteral("15 minutes advanced notification\n10:00 AM - Dentist") << true;
        QTest::newRow("a server without actions")
            << QStringList{QStringLiteral("body")} << QStringLiteral("x") << QStringLiteral("x") << false;
        // Text is plain, so for a server that announces body-markup its angle brackets and
        // ampersand must arrive escaped. The other rows expect the text unchanged.
        QTest::newRow("a server that reads markup")
            << QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")}
            << QStringLiteral("09:00 AM - <b> & co") << QStringLiteral("09:00 AM - &lt;b&gt; &amp; co") << true;
    }

    void notifyCarriesTheNotice()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, text);
        QFETCH(QString, body);
        QFETCH(bool, buttons);
        MockNotificationServer server;
        QVERIFY2(server.start(bus_.address(), capabilities), qPrintable(server.errorString()));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        // The recorded calls are read without a wait below, so the call must have reached the
        // server by the time send() returns.
        QVERIFY(notifier.send(notice(1, text)));

        const QList<NotifyCall> calls = server.notifyCalls();
        QCOMPARE(calls.size(), 1);
        const NotifyCall &call = calls.constFirst();
        QCOMPARE(call.appName, QStringLiteral("velmorin"));
        // An id of 0 asks the server for a new notification instead of replacing an open one.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("org.velmorin.Velmorin"));
        QCOMPARE(call.summary, QStringLiteral("Reminder"));
        QCOMPARE(call.body, body);
        // By the notification protocol 0 means that the notification never expires by itself; -1
        // would leave that to the server.
        QCOMPARE(call.expireTimeout, 0);
        // A flat list of pairs, identifier then label. The server sends back the identifier, which
        // theUsersAnswer() feeds in; "default" stands for a click on the notification itself.
        const QStringList actions{QStringLiteral("snooze-5"),  QStringLiteral("Snooze 5 minutes"),
                                  QStringLiteral("snooze-60"), QStringLiteral("Snooze 1 hour"),
                                  QStringLiteral("dismiss"),   QStringLiteral("Dismiss"),
                                  QStringLiteral("default"),   QStringLiteral("Open the day")};
        QCOMPARE(call.actions, buttons ? actions : QStringList());
        // The protocol wants a byte here. The type is compared separately because toInt() would
        // accept a wider integer too.
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).userType(), QMetaType::UChar);
        QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.velmorin.Velmorin"));
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-velmorin.reminder"));
        // A resident notification stays up after an action is invoked, so the notifier has to
        // close it itself; theUsersAnswer() waits for that call.
        QCOMPARE(call.hints.value(QStringLiteral("resident")), QVariant(true));
    }

    // The server's signals reach every client; only those of our own ids count, and each once.
    void theUsersAnswer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("snoozeMinutes"); // 0: no snooze
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("dismisses");
        QTest::newRow("snooze 5") << QStringLiteral("snooze-5") << 5 << false << false;
        QTest::newRow("snooze 60") << QStringLiteral("snooze-60") << 60 << false << false;
        QTest::newRow("dismiss") << QStringLiteral("dismiss") << 0 << false << true;
        // Two outcomes in one row: the click opens the day and also settles the notice.
        QTest::newRow("a click on the bubble") << QStringLiteral("default") << 0 << true << true;
    }

    void theUsersAnswer()
    {
        QFETCH(QString, action);
        QFETCH(int, snoozeMinutes);
        QFETCH(bool, opens);
        QFETCH(bool, dismisses);
        MockNotificationServer server;
        QVERIFY2(server.start(bus_.address(), serverWithActions), qPrintable(server.errorString()));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        QSignalSpy snoozed(&notifier, &DesktopNotifier::snoozeRequested);
        QSignalSpy opened(&notifier, &DesktopNotifier::openRequested);
        QSignalSpy unseen(&notifier, &DesktopNotifier::unseen);
        QSignalSpy dismissed(&notifier, &DesktopNotifier::dismissed);
        // The first notification of a fresh server gets id 1. Key 7 differs from it, so mixing up
        // key and id would show in the comparison below.
        QVERIFY(notifier.send(notice(7, QStringLiteral("seven"))));

        // Another program's notification, then ours.
        QVERIFY(server.invokeAction(42, action));
        // Taken for ours, this reason (expired) would raise unseen, which must stay at 0.
        QVERIFY(server.closeNotification(42, 1));
        QVERIFY(server.invokeAction(1, action));
        QTRY_COMPARE(notifier.openCount(), 0);
        // The notification is closed by us; the server's closing signal (reason 1 here) and a
        // second click are no longer ours.
        QTRY_VERIFY(server.calledMethods().contains(QStringLiteral("CloseNotification")));
        QVERIFY(server.invokeAction(1, action));
        // The checks below include signals that must not come, and there is no event to wait for
        // then. The fixed wait runs the event loop so that a wrongly counted late signal would
        // still be caught.
        QTest::qWait(200);
        QCOMPARE(snoozed.size(), snoozeMinutes ? 1 : 0);
        if (snoozeMinutes) {
            QCOMPARE(snoozed.at(0).at(0).value<DesktopNotice>().key, 7);
            QCOMPARE(snoozed.at(0).at(1).toInt(), snoozeMinutes);
        }
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QCOMPARE(dismissed.size(), dismisses ? 1 : 0);
        QCOMPARE(unseen.size(), 0);
    }

    void closedByTheServer_data()
    {
        QTest::addColumn<uint>("reason");
        QTest::addColumn<bool>("unseen");
        QTest::addColumn<bool>("dismisses");
        QTest::newRow("expired") << 1u << true << false;
        QTest::newRow("dismissed by the user") << 2u << false << true;
        // Neither signal is expected: the notice just stops being open.
        QTest::newRow("closed by a call") << 3u << false << false;
    }

    void closedByTheServer()
    {
        QFETCH(uint, reason);
        QFETCH(bool, unseen);
        QFETCH(bool, dismisses);
        MockNotificationServer server;
        QVERIFY2(server.start(bus_.address(), serverWithActions), qPrintable(server.errorString()));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        // Named apart from the signal because QFETCH already declares a local called unseen.
        QSignalSpy comeBack(&notifier, &DesktopNotifier::unseen);
        QSignalSpy dismissed(&notifier, &DesktopNotifier::dismissed);
        QVERIFY(notifier.send(notice(3, QStringLiteral("three"))));
        QVERIFY(server.closeNotification(1, reason));
        QTRY_COMPARE(notifier.openCount(), 0);
        QCOMPARE(comeBack.size(), unseen ? 1 : 0);
        QCOMPARE(dismissed.size(), dismisses ? 1 : 0);
        if (unseen)
            QCOMPARE(comeBack.at(0).at(0).value<DesktopNotice>().text, QStringLiteral("three"));
    }

    void noServerOrNoAnswerIsNotDelivered_data()
    {
        // Picks the setup: "none" leaves the mock unstarted, the other two start it and then spoil
        // its answer to Notify.
        QTest::addColumn<QString>("server");
        QTest::newRow("no server") << QStringLiteral("none");
        QTest::newRow("Notify fails") << QStringLiteral("fails");
        QTest::newRow("no answer in two seconds") << QStringLiteral("silent");
    }

    void noServerOrNoAnswerIsNotDelivered()
    {
        QFETCH(QString, server);
        MockNotificationServer mock;
        if (server != QLatin1String("none"))
            QVERIFY2(mock.start(bus_.address(), serverWithActions), qPrintable(mock.errorString()));
        if (server == QLatin1String("fails"))
            QVERIFY(mock.failNotify());
        // The delay has to outlast the two seconds in the row's name, or send() would get its
        // answer and succeed.
        if (server == QLatin1String("silent"))
            QVERIFY(mock.delayNotify(4));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        // A false result leaves the notice with the caller, so no entry may stay open for it.
        QVERIFY(!notifier.send(notice(2, QStringLiteral("two"))));
        QCOMPARE(notifier.openCount(), 0);
    }

    void aServerThatLeavesHandsItsNoticesBack()
    {
        // Held by pointer so that the server can be destroyed in mid-test while the notifier lives
        // on.
        auto server = std::make_unique<MockNotificationServer>();
        QVERIFY2(server->start(bus_.address(), serverWithActions), qPrintable(server->errorString()));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        QSignalSpy comeBack(&notifier, &DesktopNotifier::unseen);
        QVERIFY(notifier.send(notice(1, QStringLiteral("one"))));
        QVERIFY(notifier.send(notice(2, QStringLiteral("two"))));
        // Takes the server off the bus without any closing signal being asked for; both open
        // notices must still come back through unseen.
        server.reset();
        QTRY_COMPARE(comeBack.size(), 2);
        QCOMPARE(notifier.openCount(), 0);
    }

    void moreThanTwentyAreGatheredIntoTheNewest()
    {
        MockNotificationServer server;
        QVERIFY2(server.start(bus_.address(), serverWithActions), qPrintable(server.errorString()));
        DesktopNotifier notifier{QDBusConnection(ConnectionName)};
        QSignalSpy comeBack(&notifier, &DesktopNotifier::unseen);
        // With a limit of 20 this sends keys 1 to 22: the first 20 get ids 1 to 20, and 21 and 22
        // go into the last of these.
        for (int key = 1; key <= DesktopNotifier::MaxOpenNotifications + 2; ++key)
            QVERIFY(notifier.send(notice(key, QStringLiteral("notice %1").arg(key))));
        QCOMPARE(notifier.openCount(), DesktopNotifier::MaxOpenNotifications);

        const QList<NotifyCall> calls = server.notifyCalls();
        QCOMPARE(calls.size(), DesktopNotifier::MaxOpenNotifications + 2);
        // Index 19 is the twentieth call, still within the limit. The next two replace id 20,
        // which stays the same when replaced. These literals hold for a limit of 20 and must
        // change with it.
        QCOMPARE(calls.at(19).replacesId, 0u);
        QCOMPARE(calls.at(20).replacesId, 20u);
        QCOMPARE(calls.at(21).replacesId, 20u);
        // A replacement overwrites the earlier text, so the body has to repeat the notices
        // gathered so far.
        QCOMPARE(calls.at(21).body, QStringLiteral("notice 20\n\nand 2 more reminders:\n\nnotice 21\n\nnotice 22"));

        // The gathered notification expires: all three of its notices come back.
        QVERIFY(server.closeNotification(20, 1));
        QTRY_COMPARE(comeBack.size(), 3);
        // They come back in the order sent: 20, 21, 22.
        QCOMPARE(comeBack.at(2).at(0).value<DesktopNotice>().key, 22);
    }

private:
    SessionBus bus_;
};

// No display is needed, but the D-Bus signals need the event loop of the core application.
QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
