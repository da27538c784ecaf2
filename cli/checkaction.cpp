// The command line's --check: each item looked at, and its line.
#include "cli/checkaction.h"

#include "agenda/agenda.h"
#include "autostart/autostart.h"
#include "cli/output.h"
#include "dates/clock.h"
#include "notifications/desktopnotifier.h"
#include "runningcopy/storeguard.h"
#include "settings/settings.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/fileguard.h"
#include "store/store.h"
#include "sync/syncmap.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the report of --check from independent item functions, each of which looks at one thing
// and returns its status with a text. checkReminders() selects the store, runs the items in report
// order and hands the settings it read to those that depend on them; runCheckAction() prints the
// list and turns it into an exit status. An item function returns at its first finding, so its
// tests run from the most basic fault to the finest, and the Ok line comes last.
QString eventCount(int count)
{
    return count == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(count);
}

QString moment(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The first line a diagnostic gave, without the program's prefix.
QString firstLine(const QByteArray &diagnostics)
{
    QString line = QString::fromLocal8Bit(diagnostics.left(diagnostics.indexOf('\n')));
    const QLatin1String prefix(DiagnosticPrefix);
    if (line.startsWith(prefix))
        line.remove(0, prefix.size());
    return line;
}

// Tests in order: the file exists, its folder is accepted, it opens, it reads without a complaint,
// it can be written. A missing file counts as Ok, because a first start creates it.
CheckItem eventFileItem()
{
    const QString item = QStringLiteral("event file");
    const QString name = eventFileName();
    if (!eventFileExists())
        return {CheckItem::Ok, item,
                QStringLiteral("%1 is not there yet; the program makes it at its start").arg(name)};
    const QByteArray directory = QFile::encodeName(QFileInfo(name).absolutePath());
    const QByteArray refusal = directoryRefusal(directory);
    if (!refusal.isEmpty()) {
        return {CheckItem::Problem, item,
                QString::fromLocal8Bit(refusal) +
                    QStringLiteral("; no change is saved: make the folder yours and writable by you alone")};
    }
    // Every line the store writes while it reads the file means the file is not sound.
    int events = 0;
    bool read = false;
    // Filled inside the block below, because the capture ends with that block while the text is
    // still needed for the report.
    QByteArray said;
    {
        DiagnosticCapture capture;
        read = dbOpen(EventClass, DbReader) == 1;
        // Key 0 both starts the walk and ends it, so a failed open skips the loop. A record that
        // cannot be fetched is passed over and not counted.
        for (int key = read ? dbNextKey(EventClass, 0) : 0; key != 0; key = dbNextKey(EventClass, key)) {
            if (dbFetch(EventClass, key))
                ++events;
        }
        // Closed while the capture is still active, so that a line written on closing counts as
        // well.
        dbClose(EventClass);
        said = capture.text();
    }
    // Tested before said: a failed open may have written a line too, and would otherwise be
    // reported as damage, with advice meant for a file that opens.
    if (!read)
        return {CheckItem::Problem, item,
                QStringLiteral("%1 cannot be read (%2); see velmorin(1) under DIAGNOSTICS").arg(name, firstLine(said))};
    if (!said.isEmpty())
        return {CheckItem::Problem, item,
                QStringLiteral("%1 is damaged (%2): run velmorin --repair").arg(name, firstLine(said))};
    // The folder needs write permission as well as the file, since creating or renaming a file
    // beside it is a change to the folder.
    if (::access(eventFilePath().constData(), R_OK | W_OK) != 0 || ::access(directory.constData(), W_OK) != 0)
        return {CheckItem::Problem, item,
                QStringLiteral("%1 holds %2 but cannot be written: no change is saved; give yourself write "
                               "access to it and its folder")
                    .arg(name, eventCount(events))};
    return {CheckItem::Ok, item, QStringLiteral("%1, %2, read to its end and writable").arg(name, eventCount(events))};
}

// Finds a running copy by trying to take its lock: failing because another holds it is the good
// result here, and getting it means that nobody is running. Without an event file the lock is not
// tried at all.
CheckItem runningCopyItem()
{
    const QString item = QStringLiteral("running copy");
    if (!eventFileExists())
        return {CheckItem::Warning, item, QStringLiteral("not running: no reminder comes until you start velmorin")};
    StoreGuard guard(eventFilePath());
    switch (guard.take()) {
    case StoreGuard::HeldElsewhere:
        return {CheckItem::Ok, item, QStringLiteral("velmorin runs and shows the reminders")};
    case StoreGuard::Unguarded:
        return {CheckItem::Warning, item,
                QStringLiteral("cannot tell (the lock beside the event file %1)")
                    .arg(QString::fromLocal8Bit(guard.problem()))};
    case StoreGuard::Held:
        break;
    }
    return {CheckItem::Warning, item, QStringLiteral("not running: no reminder comes until you start velmorin")};
}

// The program an autostart entry's Exec= starts, as the desktop would find it; empty when the
// entry names none.
QString entryProgram(const QString &entryPath)
{
    QFile entry(entryPath);
    if (!entry.open(QIODevice::ReadOnly))
        return QString();
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Exec=")))
            continue;
        // Takes the first word after the five characters of "Exec=" and strips a pair of quotes
        // around it: Exec="/usr/bin/velmorin" --x gives /usr/bin/velmorin. The size test keeps a
        // lone quote from counting as both ends.
        QString program = line.mid(5).section(QLatin1Char(' '), 0, 0);
        if (program.size() > 1 && program.startsWith(QLatin1Char('"')) && program.endsWith(QLatin1Char('"')))
            program = program.mid(1, program.size() - 2);
        return program;
    }
    return QString();
}

// Off is a Warning, as it may be the user's choice; an entry that is on but starts nothing is a
// Problem, because the user relies on it.
CheckItem autostartItem()
{
    const QString item = QStringLiteral("start at login");
    if (!autostartEnabled())
        return {CheckItem::Warning, item,
                QStringLiteral("off: after a restart no reminder comes until you start velmorin; "
                               "velmorin --autostart on turns it on")};
    const QString program = entryProgram(autostartEntryPath());
    // A name with a slash is taken as a path; a bare name is searched for in PATH.
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(found);
    if (program.isEmpty() || !info.isFile() || !info.isExecutable())
        return {CheckItem::Problem, item,
                QStringLiteral("on, but %1 starts %2, which is not there: velmorin --autostart on writes it anew")
                    .arg(autostartEntryPath(), program.isEmpty() ? QStringLiteral("nothing") : program)};
    return {CheckItem::Ok, item, QStringLiteral("on (%1)").arg(found)};
}

// Returns one to three items. Without a bus nothing further can be asked, so the list ends there;
// with notifications off the server is not queried, since its state would not matter.
QList<CheckItem> notificationItems(bool notificationsOn)
{
    const QString busItem = QStringLiteral("session bus");
    const QString serverItem = QStringLiteral("notification server");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The same missing bus is Ok or a Warning depending on whether notifications would have
        // used it.
        if (!notificationsOn)
            return {{CheckItem::Ok, busItem, QStringLiteral("none; not needed while desktop notifications are off")}};
        return {{CheckItem::Warning, busItem,
                 QStringLiteral("none (%1): notices come as reminder boxes; log in to a desktop session, or "
                                "velmorin --notifications off")
                     .arg(bus.lastError().message())}};
    }
    QList<CheckItem> items{{CheckItem::Ok, busItem, QStringLiteral("connected")}};
    if (!notificationsOn) {
        items.append({CheckItem::Ok, QStringLiteral("desktop notifications"),
                      QStringLiteral("off: notices come as reminder boxes; velmorin --notifications on sends them "
                                     "to the desktop")});
        return items;
    }
    items.append({CheckItem::Ok, QStringLiteral("desktop notifications"), QStringLiteral("on")});
    const NotificationServer server = notificationServer(bus);
    if (!server.running) {
        items.append({CheckItem::Warning, serverItem,
                      QStringLiteral("none runs: notices come as reminder boxes; start your desktop's notification "
                                     "server to get notifications")});
    } else if (!server.failure.isEmpty()) {
        items.append(
            {CheckItem::Warning, serverItem,
             QStringLiteral("runs but does not answer (%1): notices come as reminder boxes").arg(server.failure)});
    } else if (!server.capabilities.contains(QLatin1String("actions"))) {
        items.append({CheckItem::Warning, serverItem,
                      QStringLiteral("%1 %2 offers no actions: notifications come without snooze buttons")
                          .arg(server.name, server.version)});
    } else {
        items.append({CheckItem::Ok, serverItem,
                      QStringLiteral("%1 %2, with actions (snooze and dismiss)").arg(server.name, server.version)});
    }
    return items;
}

// Gives no item when no sync folder is set, so the report then has no line about sync.
std::optional<CheckItem> syncItem(const Settings &settings, const QDateTime &now)
{
    if (settings.syncFolder.isEmpty())
        return std::nullopt;
    const QString item = QStringLiteral("sync folder");
    const QString folder = QFile::decodeName(settings.syncFolder);
    if (!QFileInfo(folder).isDir())
        return CheckItem{
            // Both %1 places are filled by the single arg() call, so the advice names the same
            // folder as the finding.
            CheckItem::Problem, item,
            QStringLiteral("%1 is not there: nothing is synced; velmorin --sync-folder %1 makes it").arg(folder)};
    const QFileInfo map(QFile::decodeName(syncMapPath(eventFilePath())));
    if (!map.exists())
        return CheckItem{CheckItem::Warning, item,
                         QStringLiteral("%1, no pass yet: start velmorin or run velmorin --sync-now").arg(folder)};
    // The map file's modification time stands for the last pass that changed something. Whole
    // minutes are kept and the rest dropped: 59 seconds gives 0, 119 gives 1.
    const qint64 minutes = map.lastModified().secsTo(now) / 60;
    return CheckItem{
        CheckItem::Ok, item,
        QStringLiteral("%1, the last pass that changed something %2 minutes ago").arg(folder).arg(minutes)};
}

// Searches all notices of the stored agenda for the earliest one still to come. An unreadable file
// gives a Problem, kept apart from an agenda without notices, which is Ok.
CheckItem nextNoticeItem(const QDateTime &now)
{
    const QString item = QStringLiteral("next notice");
    if (!eventFileExists())
        return {CheckItem::Ok, item, QStringLiteral("none: there are no events yet")};
    const std::optional<std::vector<AgendaEntry>> agenda = storedAgenda(now, 8);
    if (!agenda)
        return {CheckItem::Problem, item, QStringLiteral("unknown: the event file cannot be read")};
    std::optional<QDateTime> next;
    QString text;
    for (const AgendaEntry &entry : *agenda) {
        for (const QDateTime &notice : entry.notices) {
            // Past notices are skipped, one due exactly now counts. At 10:00, notices at 09:45,
            // 10:15 and 10:05 leave 10:05. The strict comparison keeps the first entry found when
            // two are due together.
            if (notice >= now && (!next || notice < *next)) {
                next = notice;
                text = entry.event.text(true);
            }
        }
    }
    if (!next)
        return {CheckItem::Ok, item, QStringLiteral("none in the next 7 days")};
    return {CheckItem::Ok, item, QStringLiteral("%1 for \"%2\"").arg(moment(*next), text)};
}

} // namespace

QList<CheckItem> checkReminders()
{
    // Must stay ahead of the items, which ask for the event file's name and open the store.
    useProgramStore();
    const QDateTime now = currentDateTime();
    // A braced list is evaluated from left to right, so the event file has been read and closed
    // before the running copy's lock is tried.
    QList<CheckItem> items{eventFileItem(), runningCopyItem(), autostartItem()};
    // A settings problem adds an item but does not stop the check; the items below go on with the
    // settings that were returned.
    const SettingsRead settings = readSettings(programSettingsPath());
    if (!settings.problem.isEmpty())
        items.append({CheckItem::Problem, QStringLiteral("settings"),
                      QString::fromLocal8Bit(programSettingsPath() + ' ' + settings.problem) +
                          QStringLiteral(": the defaults are used; correct or remove the file")});
    items.append(notificationItems(settings.settings.notifications));
    if (const std::optional<CheckItem> sync = syncItem(settings.settings, now))
        items.append(*sync);
    items.append(nextNoticeItem(now));
    return items;
}

QString checkLine(const CheckItem &item)
{
    // Indexed by CheckItem::Status, so the order must match the enum: Ok, Warning, Problem.
    static const QString statuses[] = {QStringLiteral("ok"), QStringLiteral("warning"), QStringLiteral("problem")};
    return statuses[item.status] + QStringLiteral(": ") + item.item + QStringLiteral(": ") + item.text;
}

int runCheckAction(const QString &)
{
    bool problem = false;
    for (const CheckItem &item : checkReminders()) {
        writeLine(checkLine(item));
        // Remembers a problem without leaving the loop, so every item is still printed. Warnings
        // alone leave the exit status at 0.
        problem = problem || item.status == CheckItem::Problem;
    }
    return problem ? 1 : 0;
}
