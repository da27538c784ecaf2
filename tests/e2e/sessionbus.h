// A private D-Bus session bus for end-to-end tests, with the accessibility bus that a screen
// reader's client starts on it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SessionBus
{
public:
    SessionBus();
    // Stops the bus; the accessibility bus and its registry end with it.
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Starts dbus-daemon with the session configuration, so that the accessibility bus is
    // started on demand, and waits at most timeoutMs for its address. Services it starts get a
    // temporary HOME and XDG_RUNTIME_DIR of their own. false, with the reason in errorString(),
    // when it does not come up.
    bool start(int timeoutMs = 10000);

    // The address for DBUS_SESSION_BUS_ADDRESS; empty until start() has succeeded.
    QString address() const { return address_; }
    // The runtime directory of the bus's services.
    QString runtimeDirectory() const;
    QString errorString() const { return errorString_; }

private:
    QTemporaryDir root_;
    QProcess process_;
    QString address_;
    QString errorString_;
};
