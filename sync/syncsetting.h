// The sync folder as the program's settings name it.
#pragma once

#include <QByteArray>
#include <QString>

// The sync folder of the settings file beside the store's event file; empty while sync is off
// (or the settings file is not sound, which has then been said on standard error).
QByteArray configuredSyncFolder();

// Why path cannot be the sync folder, as a sentence; empty when it can: it must be absolute, a
// folder (made with mode 0700 when missing) and one the program may write to.
QString syncFolderRefusal(const QByteArray &path);
