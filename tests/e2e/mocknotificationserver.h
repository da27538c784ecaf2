// A notification server for tests: python3-dbusmock's notification_daemon template on a private
// bus, which records every call and plays the user by sending the server's signals.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The capabilities of a server that shows a notice's buttons, as most desktops' servers do.
inline const QStringList serverWithActions{QStringLiteral("actions"), QStringLiteral("body")};

// One Notify call as the server received it.
struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = -1;
};

class MockNotificationServer
{
public:
    MockNotificationServer() = default;
    // Stops the server by its process id.
    ~MockNotificationServer();
    MockNotificationServer(const MockNotificationServer &) = delete;
    MockNotificationServer &operator=(const MockNotificationServer &) = delete;

    // Starts the server on the bus at busAddress, offering capabilities, and waits until it owns
    // org.freedesktop.Notifications. false with the reason in errorString() otherwise.
    bool start(const QString &busAddress, const QStringList &capabilities);
    // Stops the server; it leaves the bus.
    void stop();

    // Every Notify call so far, in order; the ids the server gave are 1, 2, ... for calls
    // without replaces_id.
    QList<NotifyCall> notifyCalls();
    // The names of every method called so far, in order.
    QStringList calledMethods();
    // Plays the user or the server: sends the server's signal ActionInvoked(id, action) or
    // NotificationClosed(id, reason).
    bool invokeAction(uint id, const QString &action);
    bool closeNotification(uint id, uint reason);
    // Makes Notify answer after seconds only.
    bool delayNotify(int seconds);
    // Makes Notify answer with an error.
    bool failNotify();

    QString errorString() const { return errorString_; }

private:
    QVariantList calls();
    bool mockCall(const QString &method, const QVariantList &arguments);

    QProcess process_;
    QString connectionName_;
    QString errorString_;
};
