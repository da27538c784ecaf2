// DesktopNotices: due notices as desktop notifications, when the user has turned them on, with
// their snoozes; every notice the server cannot be trusted with goes to a "Reminder" box.
#pragma once

#include "notifications/desktopnotifier.h"
#include "notifications/snoozes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class Event;
class QTimer;

class DesktopNotices : public QObject
{
    Q_OBJECT
public:
    // Notices of the event file storeFile (the file system's bytes): the settings and the
    // snoozes beside it are read now, and the snoozes due meanwhile come once the event loop
    // runs.
    explicit DesktopNotices(const QByteArray &storeFile, QObject *parent = nullptr);
    ~DesktopNotices() override;

    // With notifications on, sends the notice of event that came due at due, with text, to the
    // notification server and beeps; true then. false when notifications are off or the server
    // cannot take it: the caller shows the box as ever.
    bool deliver(const Event &event, const QDateTime &due, const QString &text);

signals:
    // The user clicked a notification: the editor of the event's day is wanted.
    void openDayRequested(const QDate &day);
    // The user dismissed the notice of event due at due, in a notification or in a box this
    // object opened.
    void dismissed(const Event &event, const QDateTime &due);

private:
    bool notificationsOn();
    bool send(const DesktopNotice &notice);
    void snooze(const DesktopNotice &notice, int minutes);
    // Shows every snooze that has come due, and sets the timer for the next.
    void showDueSnoozes();
    void armTimer();
    // Shows notice as a "Reminder" box.
    void presentAsBox(const DesktopNotice &notice);

    QByteArray settingsPath_;
    SnoozeFile snoozes_;
    // Made at the first notice sent with notifications on, on the session bus.
    std::unique_ptr<DesktopNotifier> notifier_;
    QTimer *timer_;
    bool settingsReported_ = false;
};

// The text of a snoozed notice come due again: a first line saying it was snoozed, then the
// notice as it reads at now.
QString snoozedText(const DesktopNotice &notice, int minutes, const QDateTime &now);
