// A notification server for tests: starting python3-dbusmock, reading its calls, sending its signals.
#include "mocknotificationserver.h"

#include "stopprocess.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

namespace {
// The same string is the bus name and the interface that owns Notify and the signals, so the mock
// calls below pass it as their interface argument too.
const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString MockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Unwraps by recursion, so a number inside two nested variants comes out as the number itself.
// Values of another type, a QDBusArgument included, pass through unchanged.
QVariant plain(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    return value;
}
} // namespace

MockNotificationServer::~MockNotificationServer()
{
    stop();
}

bool MockNotificationServer::start(const QString &busAddress, const QStringList &capabilities)
{
    // Qt keeps bus connections by name for the whole process, and asking for a name in use returns
    // the existing connection. A fresh UUID keeps two servers in one test program from sharing
    // one, perhaps to the wrong bus.
    connectionName_ = QStringLiteral("notification-server-") + QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
    if (!bus.isConnected()) {
        errorString_ = QStringLiteral("cannot connect to the bus at %1").arg(busAddress);
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The mock finds its bus through this variable; without it, it would join the bus of the
    // surrounding session.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The template takes its parameters as JSON, with the capabilities as one string: "body" and
    // "actions" give {"capabilities": "body actions"}.
    const QString parameters = QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities.join(QLatin1Char(' ')));
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                    QStringLiteral("notification_daemon"), QStringLiteral("-p"), parameters});
    const QDeadlineTimer deadline(20000);
    // Owning the service name is the sign of readiness, since method calls are addressed to that
    // name.
    while (!bus.interface()->isServiceRegistered(ServiceName)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            errorString_ = QStringLiteral("python3-dbusmock did not take %1").arg(ServiceName);
            // Leaves neither process nor connection behind, and keeps the errorString_ just set.
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void MockNotificationServer::stop()
{
    stopProcess(process_);
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    // With the name emptied, a second stop(), such as the destructor's after an explicit one,
    // skips the disconnect.
    connectionName_.clear();
}

// Finds the connection again by its name, so start() must have succeeded first. Blocks for at most
// 10 seconds; an error reply puts its message in errorString_.
bool MockNotificationServer::mockCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, MockInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection(connectionName_).call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    errorString_ = reply.errorMessage();
    return false;
}

// Gives one {method, arguments} pair per logged call. A failed query also gives an empty list and
// leaves errorString_ as it was.
QVariantList MockNotificationServer::calls()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName, ObjectPath, MockInterface, QStringLiteral("GetCalls"));
    const QDBusMessage reply = QDBusConnection(connectionName_).call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // a(tsav): the moment, the method and its arguments.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    QVariantList calls;
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong moment = 0;
        QString method;
        QVariantList arguments;
        list.beginStructure();
        // The moment is read only to step past it: fields come out in the order of the signature.
        list >> moment >> method >> arguments;
        list.endStructure();
        // The explicit QVariant keeps the pair as one element; appending a bare QVariantList would
        // join its two elements to the list.
        calls.append(QVariant(QVariantList{method, arguments}));
    }
    list.endArray();
    return calls;
}

QStringList MockNotificationServer::calledMethods()
{
    QStringList methods;
    for (const QVariant &call : calls())
        methods.append(call.toList().at(0).toString());
    return methods;
}

QList<NotifyCall> MockNotificationServer::notifyCalls()
{
    QList<NotifyCall> notifies;
    for (const QVariant &entry : calls()) {
        const QVariantList call = entry.toList();
        const QVariantList arguments = call.at(1).toList();
        // The size check also makes the fixed indexes 0 to 7 below valid.
        if (call.at(0).toString() != QLatin1String("Notify") || arguments.size() != 8)
            continue;
        NotifyCall notify;
        notify.appName = plain(arguments.at(0)).toString();
        notify.replacesId = plain(arguments.at(1)).toUInt();
        notify.appIcon = plain(arguments.at(2)).toString();
        notify.summary = plain(arguments.at(3)).toString();
        notify.body = plain(arguments.at(4)).toString();
        const QVariant actions = plain(arguments.at(5));
        // An array that QtDBus has not converted arrives as a QDBusArgument and must be
        // demarshalled; otherwise the variant already holds the list. The hints below get the same
        // treatment.
        notify.actions = actions.userType() == qMetaTypeId<QDBusArgument>()
                             ? qdbus_cast<QStringList>(actions.value<QDBusArgument>())
                             : actions.toStringList();
        const QVariant hints = plain(arguments.at(6));
        const QVariantMap map = hints.userType() == qMetaTypeId<QDBusArgument>()
                                    ? qdbus_cast<QVariantMap>(hints.value<QDBusArgument>())
                                    : hints.toMap();
        // Hint values are variants of their own, so they are unwrapped one by one.
        for (auto hint = map.begin(); hint != map.end(); ++hint)
            notify.hints.insert(hint.key(), plain(hint.value()));
        notify.expireTimeout = plain(arguments.at(7)).toInt();
        notifies.append(notify);
    }
    return notifies;
}

bool MockNotificationServer::invokeAction(uint id, const QString &action)
{
    // The signature describes the list after it: "us" for the unsigned id and the action's string.
    return mockCall(QStringLiteral("EmitSignal"),
                    {ServiceName, QStringLiteral("ActionInvoked"), QStringLiteral("us"), QVariantList{id, action}});
}

bool MockNotificationServer::closeNotification(uint id, uint reason)
{
    return mockCall(QStringLiteral("EmitSignal"), {ServiceName, QStringLiteral("NotificationClosed"),
                                                   QStringLiteral("uu"), QVariantList{id, reason}});
}

// Puts a new Notify in the mock: 3 seconds becomes time.sleep(3), after which the caller gets the
// id 1000, whatever it sent. The input signature spells the eight arguments that notifyCalls()
// expects.
bool MockNotificationServer::delayNotify(int seconds)
{
    const QString code = QStringLiteral("import time\ntime.sleep(%1)\nret = 1000").arg(seconds);
    return mockCall(QStringLiteral("AddMethod"), {ServiceName, QStringLiteral("Notify"),
                                                  QStringLiteral("susssasa{sv}i"), QStringLiteral("u"), code});
}

// Makes Notify answer with a D-Bus error: the raised exception supplies its name and the text "no
// room", and no id is returned.
bool MockNotificationServer::failNotify()
{
    const QString code = QStringLiteral("raise dbus.exceptions.DBusException('no room', "
                                        "name='org.freedesktop.DBus.Error.Failed')");
    return mockCall(QStringLiteral("AddMethod"), {ServiceName, QStringLiteral("Notify"),
                                                  QStringLiteral("susssasa{sv}i"), QStringLiteral("u"), code});
}
