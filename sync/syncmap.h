// The sync map: which stored event is which item of the sync folder, as the last pass left them.
#pragma once

#include "sync/vdirfolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One stored event and its item.
struct SyncEntry
{
    int id = 0;
    // The event's UID, kept for its life; the item's own UID for an item another program made.
    QByteArray uid;
    // The item's file name in the folder; an item is never renamed.
    QByteArray fileName;
    // The fingerprint of the event's record, and the item's stamp, when the two last agreed.
    quint64 recordPrint = 0;
    FileStamp stamp;
    // The item no longer maps onto the program's kinds: it is left as it is, and the event too.
    bool apart = false;
};

// An item of the folder that maps onto no stored kind, as it was when it was reported.
struct ApartItem
{
    QByteArray fileName;
    FileStamp stamp;
};

// A stored event that no item can hold (libical would write it wrong), with the fingerprint of its
// record when that was said: it stays on this machine only, and is said again only once it changes.
struct HeldEvent
{
    int id = 0;
    quint64 recordPrint = 0;
};

// An acknowledgement the folder holds: the notice of minutes before the stored event id was
// dismissed up to the moment until (by this machine or another).
struct Acknowledgement
{
    int id = 0;
    int minutes = 0;
    QDateTime until;
};

struct SyncMap
{
    // The folder the map is about; a map of another folder does not count for this one.
    QByteArray folder;
    // The folder's stamp at the end of the last pass.
    FileStamp folderStamp;
    std::vector<SyncEntry> entries;
    std::vector<ApartItem> apart;
    std::vector<HeldEvent> held;
    std::vector<Acknowledgement> acknowledgements;
};

// What reading the map found.
struct SyncMapRead
{
    // Empty when there was no file (the first pass).
    SyncMap map;
    // Why the file is not used, as words to follow its name ("line 3 is damaged"); empty when it
    // was read or is missing.
    QString problem;
};

// The map beside the event file storeFile: "sync-map" in the same directory.
QByteArray syncMapPath(const QByteArray &storeFile);

// What a walk over the map's file hands on: each line as it is read, in the file's order.
class SyncMapWalker
{
public:
    virtual void folder(const QByteArray &folder, const FileStamp &stamp) = 0;
    virtual void entry(SyncEntry &&entry) = 0;
    virtual void apart(ApartItem &&item) = 0;
    virtual void held(const HeldEvent &held) = 0;
    virtual void acknowledged(const Acknowledgement &ack) = 0;

protected:
    ~SyncMapWalker() = default;
};

// Reads the map at path line by line and hands each line to walker, holding only the line being
// read, so that a caller who keeps a part of each entry holds no more than that part. Returns why
// the file is not used, as readSyncMap says it; empty when it is a whole map or missing. The
// lines handed on count only when it returns empty: a damaged line further on refuses them all.
QString walkSyncMap(const QByteArray &path, SyncMapWalker &walker);

// Reads the map at path. A file that is not wholly a map of this program's gives no entries and
// says why: the pass then rebuilds the map from the folder.
SyncMapRead readSyncMap(const QByteArray &path);

// The text of a map file.
QByteArray syncMapText(const SyncMap &map);

// Writes map to path by a fresh temporary, flushed and renamed into place, mode 0600. False,
// with error set, when it could not be written.
bool writeSyncMap(const QByteArray &path, const SyncMap &map, QString *error);
