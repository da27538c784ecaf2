// The UIDs the sync map keeps for stored events, for the export.
#include "sync/keptuids.h"

#include "store/eventfile.h"
#include "sync/syncmap.h"

#include <QFile>

// Reads the whole sync map and indexes its entries' UIDs by event id; a map file that does not
// exist gives no UIDs and no problem.
KeptUids syncMapUids()
{
    const QByteArray path = syncMapPath(eventFilePath());
    const SyncMapRead read = readSyncMap(path);
    KeptUids uids;
    if (!read.problem.isEmpty()) {
        uids.problem = QStringLiteral("the sync map %1 is not used (%2): events are exported with UIDs that may "
                                      "differ from those of their items in the sync folder")
                           .arg(QFile::decodeName(path), read.problem);
        return uids;
    }
    uids.byId.reserve(read.map.entries.size());
    // Ids are distinct here: walkLines() reports a repeated one as damage, so emplace() drops no
    // entry.
    for (const SyncEntry &entry : read.map.entries)
        uids.byId.emplace(entry.id, entry.uid);
    return uids;
}
