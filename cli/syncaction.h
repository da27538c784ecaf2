// The command line's sync actions: --sync-folder and --sync-now.
#pragma once

#include <QString>

// "status" prints the sync folder or "off"; "off" turns sync off (the folder is left as it is);
// an absolute path turns sync on with that folder, made with mode 0700 when missing. 0 done; 1
// when the settings file cannot be written; 2 for a value that cannot be the sync folder.
int runSyncFolderAction(const QString &value);

// One pass between the event file and the sync folder; prints "sync: N written, N read,
// N removed, N kept apart" and a line on standard error for each conflict and item left alone.
// flags: "accept-deletes" or empty. 0 done; 1 when sync is off, the pass failed or deletions were
// held back.
int runSyncNowAction(const QString &flags);
