// DesktopNotifier: the calls to the notification server and the signals it broadcasts.
#include "notifications/desktopnotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

// The bus name and the interface are spelled alike but play different parts in a call: the name
// picks the receiver, the interface picks the method or signal.
const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString InterfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString ProgramIcon = QStringLiteral("org.velmorin.Velmorin");
// The reasons of NotificationClosed.
constexpr uint ClosedAsExpired = 1;
// notificationClosed() acts on these two reasons alone; a notification closed for another one is
// dropped without a signal.
constexpr uint ClosedByTheUser = 2;
constexpr int SilentMs = 60 * 1000;

// A failed or timed-out call still returns a message, of a type other than ReplyMessage, so
// callers check the type before they read the arguments.
QDBusMessage callServer(QDBusConnection &bus, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName, method);
    call.setArguments(arguments);
    // Blocking without an event loop: nothing else of the program runs in between.
    return bus.call(call, QDBus::Block, DesktopNotifier::AnswerTimeoutMs);
}

// The unique bus name of the running server, empty when there is none or the bus is not connected.
// A unique name belongs to one connection, so a different result means a different server, which
// is what send() compares for.
QString ownerOf(QDBusConnection &bus)
{
    const QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return QString();
    // Asking the bus, not the name: a server that the bus could start on demand is no server
    // running now, and starting one behind the user's back could leave the notice unseen.
    const QDBusReply<QString> owner = daemon->serviceOwner(ServiceName);
    return owner.isValid() ? owner.value() : QString();
}

// A server that offers body-markup reads the body as markup; the event's own "<" or "&"
// must come out as written.
QString bodyFor(const QString &text, const QStringList &capabilities)
{
    return capabilities.contains(QLatin1String("body-markup")) ? text.toHtmlEscaped() : text;
}

// Needs at least one notice. The first text stands alone at the top and the others follow below a
// count: with three notices, more is 2 and the line reads "and 2 more reminders:"; with two it
// reads "and 1 more reminder:".
QString gatheredText(const QList<DesktopNotice> &notices)
{
    QString text = notices.constFirst().text;
    const qsizetype more = notices.size() - 1;
    if (more == 0)
        return text;
    text += QStringLiteral("\n\nand %1 more reminder%2:").arg(more).arg(more > 1 ? QStringLiteral("s") : QString());
    for (qsizetype i = 1; i < notices.size(); ++i)
        text += QStringLiteral("\n\n") + notices.at(i).text;
    return text;
}

} // namespace

NotificationServer notificationServer(QDBusConnection bus)
{
    NotificationServer server;
    if (ownerOf(bus).isEmpty())
        return server;
    // Stays true when the questions below fail; a server that runs but does not answer is told
    // apart by a filled failure.
    server.running = true;
    const QDBusMessage information = callServer(bus, QStringLiteral("GetServerInformation"));
    const QDBusMessage capabilities = callServer(bus, QStringLiteral("GetCapabilities"));
    // Only the first failure is kept. The two answers are used independently further down, so one
    // failing call does not discard what the other returned.
    for (const QDBusMessage &reply : {information, capabilities}) {
        if (reply.type() != QDBusMessage::ReplyMessage && server.failure.isEmpty())
            server.failure = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    }
    const QVariantList fields = information.arguments();
    if (information.type() == QDBusMessage::ReplyMessage && fields.size() >= 3) {
        server.name = fields.at(0).toString();
        server.vendor = fields.at(1).toString();
        server.version = fields.at(2).toString();
    }
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty())
        server.capabilities = capabilities.arguments().constFirst().toStringList();
    return server;
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus))
{
    // Connected by the well-known name, so that only the server's own signals arrive.
    bus_.connect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    // Watches for every change of owner, so ownerChanged() hears of a server that leaves, appears
    // or is replaced directly by another.
    auto *watcher = new QDBusServiceWatcher(ServiceName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::ownerChanged);
}

DesktopNotifier::~DesktopNotifier()
{
    // The arguments must match those of the constructor's connect() calls, or the connection is
    // not found.
    bus_.disconnect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
}

// Finds the server, learns its capabilities if it is new, then either opens a notification or
// gathers the notice into the newest one. Every false return leaves open_ without this notice, so
// the caller can show it itself without it being followed twice.
bool DesktopNotifier::send(const DesktopNotice &notice)
{
    const QString owner = ownerOf(bus_);
    if (owner.isEmpty())
        return false;
    // Only the owner that failed to answer is skipped, and only for 60000 ms; a replacement server
    // has another unique name and is asked at once.
    if (owner == silentOwner_ && silentSince_.isValid() && silentSince_.elapsed() < SilentMs)
        return false;
    // owner_ is set only after a good answer, so a failed question is put again at a later send()
    // rather than leaving stale capabilities in use.
    if (owner != owner_) {
        const QDBusMessage reply = callServer(bus_, QStringLiteral("GetCapabilities"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
                silentOwner_ = owner;
                silentSince_.start();
            }
            return false;
        }
        owner_ = owner;
        capabilities_ = reply.arguments().constFirst().toStringList();
    }

    // With 20 open, the 21st notice goes into the newest notification. The count() test also
    // guards the at() below, which throws for an id that is not there.
    if (openCount() >= MaxOpenNotifications && open_.count(newest_)) {
        QList<DesktopNotice> gathered = open_.at(newest_).notices;
        gathered.append(notice);
        // Works on a copy of the list: when Notify fails, the open entry keeps its earlier notices
        // and only the new one goes back to the caller.
        const uint id = notify(newest_, gathered);
        if (id == 0)
            return false;
        // Erased before the new entry is written, because the server may return the same id for a
        // replacement; the other way round would delete the entry just made.
        open_.erase(newest_);
        open_[id].notices = gathered;
        newest_ = id;
        return true;
    }
    // A replaced id of 0 asks the server for a new notification.
    const uint id = notify(0, {notice});
    if (id == 0)
        return false;
    // A server that hands out an id again while it is open keeps both notices followed.
    open_[id].notices.append(notice);
    newest_ = id;
    return true;
}

// Expects capabilities_ to be those of the current owner, which send() sees to first. A result of
// 0 can mean failure because the server does not give 0 as an id.
uint DesktopNotifier::notify(uint replacesId, const QList<DesktopNotice> &notices)
{
    // A flat list of pairs, each key followed by its label. actionInvoked() compares the same
    // keys, so a key changed here must change there too.
    QStringList actions;
    if (capabilities_.contains(QLatin1String("actions"))) {
        actions = {QStringLiteral("snooze-5"),      QStringLiteral("Snooze 5 minutes"), QStringLiteral("snooze-60"),
                   QStringLiteral("Snooze 1 hour"), QStringLiteral("dismiss"),          QStringLiteral("Dismiss"),
                   QStringLiteral("default"),       QStringLiteral("Open the day")};
    }
    QVariantMap hints;
    // Critical: the server must not let it expire by itself.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    hints.insert(QStringLiteral("desktop-entry"), ProgramIcon);
    hints.insert(QStringLiteral("category"), QStringLiteral("x-velmorin.reminder"));
    // A resident notification is not removed by the server when an action is invoked, which is why
    // actionInvoked() closes it itself.
    hints.insert(QStringLiteral("resident"), true);
    // QtDBus derives the D-Bus types from the C++ types, so replacesId must stay a uint and the
    // final 0, for no expiry, an int.
    const QDBusMessage reply =
        callServer(bus_, QStringLiteral("Notify"),
                   {QStringLiteral("velmorin"), replacesId, ProgramIcon, QStringLiteral("Reminder"),
                    bodyFor(gatheredText(notices), capabilities_), actions, hints, 0});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // A missing answer starts the silent minute, so the next send() to this owner returns
        // without waiting for another timeout.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            silentOwner_ = owner_;
            silentSince_.start();
        }
        return 0;
    }
    return reply.arguments().constFirst().toUInt();
}

// An id that is not open gives an empty list. That is how signals about other programs'
// notifications, or ones already handled, come to nothing.
QList<DesktopNotice> DesktopNotifier::take(uint id)
{
    const auto found = open_.find(id);
    if (found == open_.end())
        return {};
    QList<DesktopNotice> notices = std::move(found->second.notices);
    open_.erase(found);
    // The map is ordered by id, so the highest remaining id takes over: with 4, 7 and 9 open,
    // taking 9 makes 7 the newest, while taking 4 leaves 9.
    if (newest_ == id)
        newest_ = open_.empty() ? 0 : open_.rbegin()->first;
    return notices;
}

void DesktopNotifier::close(uint id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName, QStringLiteral("CloseNotification"));
    call.setArguments({id});
    // The answer does not matter: the notification is no longer ours to follow.
    bus_.call(call, QDBus::NoBlock);
}

void DesktopNotifier::actionInvoked(uint id, const QString &action)
{
    // The signal is broadcast for every program's notifications, so foreign ids are dropped before
    // anything is closed.
    if (!open_.count(id))
        return;
    // Stays 0 for dismiss and default, which the loop below reports as dismissed; an unknown key
    // returns and leaves the notification open.
    int minutes = 0;
    if (action == QLatin1String("snooze-5"))
        minutes = 5;
    else if (action == QLatin1String("snooze-60"))
        minutes = 60;
    else if (action != QLatin1String("dismiss") && action != QLatin1String("default"))
        return;
    // Taken before the server is asked to close it, so that the closing is not followed.
    const QList<DesktopNotice> notices = take(id);
    close(id);
    // Sent once, for the first notice, even when several are gathered; the loop then reports each
    // of them as dismissed.
    if (action == QLatin1String("default"))
        emit openRequested(notices.constFirst());
    for (const DesktopNotice &notice : notices) {
        if (minutes > 0)
            emit snoozeRequested(notice, minutes);
        else
            emit dismissed(notice);
    }
}

// After an action the id has already been taken, so the closing that close() brings about finds
// nothing and no notice is reported twice.
void DesktopNotifier::notificationClosed(uint id, uint reason)
{
    const QList<DesktopNotice> notices = take(id);
    for (const DesktopNotice &notice : notices) {
        if (reason == ClosedAsExpired)
            emit unseen(notice);
        else if (reason == ClosedByTheUser)
            emit dismissed(notice);
    }
}

void DesktopNotifier::ownerChanged(const QString &, const QString &oldOwner, const QString &)
{
    // Cleared on every change, so the next send() asks the new server for its capabilities.
    owner_.clear();
    if (oldOwner.isEmpty())
        return;
    // The notifications were the old server's: a new one knows nothing of them.
    std::map<uint, OpenNotification> gone;
    // Emptied before any signal goes out: a slot that calls send() then adds to a fresh map, not
    // to the one being walked.
    gone.swap(open_);
    newest_ = 0;
    for (auto &[id, notification] : gone) {
        for (const DesktopNotice &notice : notification.notices)
            emit unseen(notice);
    }
}
