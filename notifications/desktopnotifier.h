// DesktopNotifier: notices sent to the desktop's notification server, and what the user does with them there.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

// One notice: what a "Reminder" box would show, and what is needed to show it again later.
struct DesktopNotice
{
    // The stored event's key (0 for an event the store could not take) and its stored form.
    int key = 0;
    QByteArray record;
    // When the notice came due, in milliseconds since the epoch.
    qint64 due = 0;
    // The box's text: the advance line and the event's line.
    QString text;
};

// What the notification server tells about itself.
struct NotificationServer
{
    bool running = false;
    QString name;
    QString vendor;
    QString version;
    QStringList capabilities;
    // Why the server could not be asked, when it runs but did not answer; else empty.
    QString failure;
};

// The server that owns org.freedesktop.Notifications on bus, asked with GetServerInformation
// and GetCapabilities, each answered within AnswerTimeoutMs or counted as failed.
NotificationServer notificationServer(QDBusConnection bus);

// Sends notices to the desktop's notification server (org.freedesktop.Notifications). A notice the
// server cannot be trusted to show is handed back: by send()'s result when no process owns the
// name, Notify fails or gives no answer in time; through unseen() when the server closes a
// notification as expired, or leaves the bus (or is replaced) while notifications are open.
// The server's broadcast signals are acted on only for the notifications this object sent.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // The most notifications open at once; further notices are gathered into the newest.
    static constexpr int MaxOpenNotifications = 20;
    // How long a call to the server may take before the notice counts as not delivered.
    static constexpr int AnswerTimeoutMs = 2000;

    explicit DesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Sends notice as a notification ("Reminder", the text as body, critical urgency, no
    // timeout) with the actions snooze-5, snooze-60, dismiss and default when the server offers
    // actions. true when the server took it; false when the caller must show it itself.
    bool send(const DesktopNotice &notice);

    // The notifications open now.
    int openCount() const { return static_cast<int>(open_.size()); }

signals:
    // The user asked for the notice again after minutes (5 or 60).
    void snoozeRequested(const DesktopNotice &notice, int minutes);
    // The user clicked the notification: show the event's day.
    void openRequested(const DesktopNotice &notice);
    // The user dismissed the notice, or clicked it (after openRequested()).
    void dismissed(const DesktopNotice &notice);
    // The notice may never have been seen: the caller shows it another way.
    void unseen(const DesktopNotice &notice);

private slots:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);
    void ownerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);

private:
    struct OpenNotification
    {
        QList<DesktopNotice> notices;
    };
    // Notify; the id the server gave, 0 when it failed or did not answer in time.
    uint notify(uint replacesId, const QList<DesktopNotice> &notices);
    // Takes the notification id out of the open ones and hands back its notices.
    QList<DesktopNotice> take(uint id);
    void close(uint id);

    QDBusConnection bus_;
    std::map<uint, OpenNotification> open_;
    // The newest open notification: the one further notices are gathered into.
    uint newest_ = 0;
    // The server's unique name and capabilities, asked once per server.
    QString owner_;
    QStringList capabilities_;
    // A server that gave no answer in time is not asked again for a minute, so that a hung
    // server delays the notices by two seconds once, not every time.
    QString silentOwner_;
    QElapsedTimer silentSince_;
};

Q_DECLARE_METATYPE(DesktopNotice)
