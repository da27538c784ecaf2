// The command line's --check: whether the user's reminders will reach them, item by item.
#pragma once

#include <QList>
#include <QString>

// One line of the check.
struct CheckItem
{
    enum Status { Ok, Warning, Problem };
    Status status = Ok;
    // What was checked ("event file", "notification server", ...).
    QString item;
    // What was found and, unless all is well, what to do about it.
    QString text;
};

// Looks at the event file, the running copy, start at login, the session bus and, with
// notifications on, the notification server, the sync folder when sync is on, and the next
// notice; changes nothing the program keeps.
QList<CheckItem> checkReminders();

// "ok: event file: ...", "warning: ...", "problem: ...".
QString checkLine(const CheckItem &item);

// Prints one line per item of checkReminders(). 0 when no item is a problem, 1 otherwise.
int runCheckAction(const QString &value);
