// A CalDAV server of a test's own: Radicale on 127.0.0.1 at a port the kernel gives it, with htpasswd login and its own
// storage.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class CalDavServer
{
public:
    CalDavServer() = default;
    // Stops the server by its pid.
    ~CalDavServer();
    CalDavServer(const CalDavServer &) = delete;
    CalDavServer &operator=(const CalDavServer &) = delete;

    // Writes a throwaway configuration and a password file, starts the server and waits until it
    // answers. false, with the reason in errorString(), when it does not.
    bool start();
    void stop();

    // The user and password the server lets in.
    QString user() const { return QStringLiteral("ann"); }
    QString password() const { return QStringLiteral("secret"); }
    // The URL of the user's calendar name, ending in "/".
    QString calendarUrl(const QString &name) const;
    // Makes the calendar name (MKCALENDAR). false, with the reason in errorString(), on failure.
    bool makeCalendar(const QString &name);

    // One request with curl as the user: the HTTP status, the body in body when given.
    int request(const QString &method, const QString &url, QByteArray *body = nullptr,
                const QByteArray &upload = QByteArray());
    // The hrefs of the items of the calendar name, by their file names.
    QStringList itemNames(const QString &name);

    QString errorString() const { return errorString_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString errorString_;
};
