// One pass between the event file and the sync folder, both ways.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "sync/syncmap.h"
#include "sync/vdirfolder.h"

#include <vector>

// What a pass is asked to do.
struct SyncRequest
{
    // The sync folder, an absolute path.
    QByteArray folder;
    // Carry out deletions even when they are more than half of the stored events.
    bool acceptDeletes = false;
    // The moment of the pass, for the stamps of the items written.
    QDateTime now;
    // Notices dismissed here since the last pass: each is written as ACKNOWLEDGED on its alarm.
    std::vector<Acknowledgement> dismissals;
    // How long to wait for another pass (of the command line, or of the window) to end: a first
    // pass of thousands of events takes seconds.
    int lockWaitMs = 30000;
};

// What a pass did.
struct SyncSummary
{
    // Items written into the folder.
    int written = 0;
    // Items read into the store: new events and changed ones.
    int read = 0;
    // Items removed from the folder and events deleted from the store.
    int removed = 0;
    // This machine's versions of events changed on both sides, kept in the conflicts folder.
    int keptApart = 0;
    // Deletions held back by the guard against mass deletion.
    bool deletesHeld = false;
    // Lines for standard error, without the program's name: a conflict, an item left alone.
    QStringList messages;
    // Why the pass failed (then what it did is still counted above); empty when it did not.
    QString error;
    // The pass did not start, since another one held the lock for longer than lockWaitMs.
    bool busy = false;
    // The folder's stamp after the pass: while it stays, nothing was added to or removed from it.
    FileStamp folderStamp;
    // The acknowledgements the folder's items hold, by stored event.
    std::vector<Acknowledgement> acknowledgements;

    // "sync: 2 written, 1 read, 1 removed, 0 kept apart".
    QString line() const;
};

// The store's data directory's places of a sync: the map, the conflicts folder and the lock
// that keeps two passes (of the window and of the command line) from running at once.
QByteArray syncLockPath();
QByteArray conflictsFolder();

// One pass over the event file of the store's directory and the folder of request:
//  - an item new in the folder becomes a new event by the import's rules; a changed item
//    replaces its event under the same id; a removed item deletes its event;
//  - a new stored event gets a new UID and an item <UID>.ics; a changed one has only what the
//    program owns rewritten in its item; a deleted one has its item removed;
//  - an event changed on both sides since the last pass: the folder's version wins, as it carries
//    the other machines' work, and this machine's is kept in the conflicts folder, said in a
//    message; a change on one side and a deletion on the other: the change wins;
//  - an item that maps onto no stored kind is left alone and said once (until it changes);
//  - a stored event that no item can hold (libical writes no date after the year 3000) gets
//    none, nor a conflict copy: it stays here, its item (if any) as it was, said once (until it
//    changes);
//  - more than half of the stored events (and more than 5) to be deleted: none is, unless
//    request.acceptDeletes.
// Writes happen only where something changed; the store only by conditional writes, so an edit
// made meanwhile by the window is not overwritten but seen by the next pass.
SyncSummary runSyncPass(const SyncRequest &request);
