// The command line's actions on the user's events: --export, --import and --agenda.
#pragma once

#include <QString>

// Writes every stored event as iCalendar to the file path, or to standard output for "-".
// Prints "exported N events" (on standard error when the calendar goes to standard output) and
// a line for each event left out. 0 done; 1 when the event file or the target cannot be used.
int runExportAction(const QString &path);

// Stores the events of the iCalendar file path that are new to the store; prints "imported N
// events, skipped S, unchanged U" and a line on standard error for each event skipped or changed
// on the way in. 0 done; 1 when the file is refused (nothing stored) or a save failed.
int runImportAction(const QString &path);

// Prints one line per occurrence of the next days (a whole number from 1 to 3660) from now, in
// time order. 0 done (also for no occurrence); 1 when the event file cannot be read; 2 for a
// days value that is no such number.
int runAgendaAction(const QString &days);
