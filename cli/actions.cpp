// The table of the command line's actions.
#include "cli/actions.h"

#include "cli/autostartaction.h"
#include "cli/checkaction.h"
#include "cli/eventactions.h"
#include "cli/notificationsaction.h"
#include "cli/repairaction.h"
#include "cli/restoreaction.h"
#include "cli/syncaction.h"

// Builds the table anew on each call and returns it by value. Entries are filled by position: the
// option, the function that runs it, then, where needed, the value used when the user gives none
// ("7" for agenda, "backup" for restore) and the options that go with that action alone. An entry
// that needs the fourth field must also fill the third, so sync-now passes QString() before its
// accept-deletes list. An option built without a value name is a plain switch, as check, repair
// and sync-now are. Reordering the entries reorders the help.
QList<CommandLineAction> commandLineActions()
{
    // A new action is one entry here: its option (name, help text, value name) and the function
    // that carries it out and returns the exit status. Keep the function in a file of its own.
    return {
        {QCommandLineOption(QStringLiteral("autostart"),
                            QStringLiteral("Start the program at login (on), no longer (off), or print which "
                                           "it is (status)."),
                            QStringLiteral("on|off|status")),
         runAutostartAction},
        {QCommandLineOption(QStringLiteral("notifications"),
                            QStringLiteral("Show reminders as desktop notifications that can be snoozed (on), as "
                                           "reminder boxes only (off), or print which it is (status)."),
                            QStringLiteral("on|off|status")),
         runNotificationsAction},
        {QCommandLineOption(QStringLiteral("export"),
                            QStringLiteral("Write every event to FILE as iCalendar (- for standard output) and exit."),
                            QStringLiteral("FILE")),
         runExportAction},
        {QCommandLineOption(QStringLiteral("import"),
                            QStringLiteral("Add the events of the iCalendar FILE that the program can keep, and "
                                           "report the others; then exit."),
                            QStringLiteral("FILE")),
         runImportAction},
        {QCommandLineOption(QStringLiteral("agenda"),
                            QStringLiteral("Print the events of the next DAYS days (7 when left out) in time "
                                           "order, with their notices, and exit."),
                            QStringLiteral("DAYS")),
         runAgendaAction, QStringLiteral("7")},
        {QCommandLineOption(QStringLiteral("check"),
                            QStringLiteral("Tell whether reminders will reach you: one line per item (the event "
                                           "file, the running copy, start at login, the notification server, sync, "
                                           "the next notice), each ok, warning or problem; exit 1 on a problem.")),
         runCheckAction},
        {QCommandLineOption(QStringLiteral("repair"),
                            QStringLiteral("Repair a damaged event file: keep a copy of it aside, recover what can "
                                           "be read, keep the records that are events, and exit.")),
         runRepairAction},
        {QCommandLineOption(QStringLiteral("restore"),
                            QStringLiteral("Put a daily safety copy of the event file back (backup, the newest, when "
                                           "left out; backup.1 and backup.2 are older), once it reads whole; the "
                                           "present file is kept aside. Then exit."),
                            QStringLiteral("backup|backup.1|backup.2")),
         runRestoreAction, QStringLiteral("backup")},
        {QCommandLineOption(QStringLiteral("sync-folder"),
                            QStringLiteral("Keep the events in step with the folder DIR (an absolute path) of one "
                                           "iCalendar file per event, for vdirsyncer; off turns that off; status "
                                           "prints the folder or off."),
                            QStringLiteral("DIR|off|status")),
         runSyncFolderAction},
        {QCommandLineOption(QStringLiteral("sync-now"),
                            QStringLiteral("Bring the events and the sync folder in step once, both ways, print "
                                           "what was done, and exit.")),
         runSyncNowAction,
         QString(),
         {QCommandLineOption(QStringLiteral("accept-deletes"),
                             QStringLiteral("With --sync-now: delete the events whose files are gone from the "
                                            "sync folder even when they are more than half of them."))}},
    };
}
