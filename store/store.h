// The object store: one GDBM file per persistent class, records keyed by integer ids.
//
// Free functions over one global state (the directory, set once, and at most one open
// file). Every failure is written to standard error through dbError() and reported by
// the result; none stops the program.
#pragma once

#include "store/persistent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// GDBM's open modes.
enum DbMode { DbReader = 0, DbWriter = 1, DbWrCreat = 2 };

// Sets the directory of all class files, as the file-system bytes it is (a path from the
// environment need not be valid UTF-8, and is used as it stands). 0; -1 when a directory was
// already set (the first one stays).
int dbSetDirectory(const QByteArray &directory);
// As above, for a directory named in text (encoded as file names are).
int dbSetDirectory(const QString &directory);

// The directory of all class files as dbSetDirectory() set it; empty when none was set, or when
// the class files live in the working directory.
QByteArray dbDirectory();

// The file of a class: directory, "/" when the directory is not empty, class name, ".gdbm".
QByteArray dbFilePath(const QString &className);
// dbFilePath() as text, for messages and for Qt's file classes; bytes that are not UTF-8 do not
// survive it, so the store itself never opens a file by this name.
QString dbFileName(const QString &className);

// Makes the directory and its missing parents with mode 0755, never through a symbolic link
// where one is missing. 0 when it exists or was made; -1 otherwise (after a diagnostic line,
// except for an empty directory). A symbolic link to a directory is followed.
int dbMakeDirectory();

// Opens the class file in the given mode unless a file is open already (which then keeps
// its own mode). 1 when a file is open afterwards; 0 on failure. While another process holds
// the file's lock, tries again for up to about a second before it fails. A symbolic link, a
// FIFO, a socket or a device in the file's place is refused at once, with a line on standard
// error, and left alone. Writing is refused (reading not) in a directory that another user owns
// or that others may write to. A file of the user's that others may read or write is set to
// mode 0600, with one line on standard error.
int dbOpen(const QString &className, int mode);

// Closes the open file, if any.
void dbClose(const QString &className = QString());

// Makes sure the class file exists. 0 when it already existed; 1 when it was created
// now; -1 when creating it failed or the directory may not be written to (said on standard
// error).
int dbCreate(const QString &className);

// The value of record id, owned by the caller; none when the file cannot be opened or
// holds no such record ("Could not find record" is written then). Leaves the file open.
std::optional<QByteArray> dbFetch(const QString &className, int id);

// As dbFetch, into value, whose room is reused: a scan of every record then allocates nothing
// per record for its bytes. True when value holds the record; false, value unchanged, when
// dbFetch would give none.
bool dbFetchInto(const QString &className, int id, QByteArray &value);

// The object id after previous (0 to start) in the file's own order; 0 when there is none.
// Skips the bookkeeping records. A key that cannot be read is reported ("dbNextKey") and ends
// the walk like the last key; so does a key the walk has met before, or a walk longer than the
// file has room for, which are reported as damage. dbWalkEnd() then tells these from the end of
// the keys. Leaves the file open.
int dbNextKey(const QString &className, int previous);

// How a walk of dbNextKey() ended.
enum class DbWalkEnd {
    Done,       // at the end of the keys: every key was met
    Unreadable, // the file could not be opened, or GDBM could not read on from a key
    Broken,     // the keys led back to one met before, or on past the file's bound: the file is damaged
};

// How the walk whose dbNextKey() returned 0 last ended; it stays so, also after dbClose(), until
// the next walk ends. Done before any walk.
DbWalkEnd dbWalkEnd();

// Writes the object's bytes under its key, giving it a fresh id when it has none; a stored
// object's record is replaced, whatever it holds. The object then knows the record as the bytes
// it wrote. Unless the file is open already, the save is a batch of one (dbSaveBatch()): it lands
// whole or the file and the object are as they were. With a file open (a transaction's copy, see
// store/transaction.h) it writes into that file, and lands or not with the transaction.
// GDBM updates its file in place through several writes (the record, its bucket, the directory,
// the header), and a kill or a power cut between two of them can leave a file that GDBM will not
// read, or one whose free space covers live records; its own crash tolerance needs a file system
// with reflink copies. So every write of the store goes into a copy of the file that then takes
// the file's place whole (about twice the time of a write in place: a save into 10,000 events
// 5 ms, into 100,000 events 40 ms). 0 when written or when nothing had to be written; -1 after a
// diagnostic when the write failed: unless a file was open, the file is then as it was, byte for
// byte, and so is the object (a new one has no id, and the id it was to get is free as before).
int dbSave(Persistent &object, const QByteArray &bytes);

// Deletes the object's record and puts its id on the free list; the object's key becomes 0.
// Like every write, it lands whole (see dbSave()). 0 when deleted or when the object was not
// stored; -1 on failure: when the record was missing, its id is freed all the same; when the
// file could not be written, it and the object are as they were.
int dbDelete(Persistent &object);

// What a conditional write below returns when the record it would write over is gone or holds
// other bytes than the object read or last wrote: another writer has changed or deleted it.
// Nothing was written then.
inline constexpr int DbChangedElsewhere = -2;

// A change of the stored object stored: writes bytes under stored's id, landing whole (see
// dbSave()), so that the file holds the old record or the new one at every instant, and leaves
// the free list and the highest id alone. Only while the record under that id is still the one stored read or
// last wrote: the check and the write hold one writer lock, so no other writer comes between
// them. object then takes stored's id (also when the write fails, since the id's record is
// still stored's). 0 when written; DbChangedElsewhere when the record is gone or different;
// -1 when the file could not be opened, read or written, and then the file is as it was and
// object knows the record as stored does. When stored has no id, a dbSave of object.
int dbReplace(Persistent &object, const Persistent &stored, const QByteArray &bytes);

// As dbDelete, but only while the object's record is still the one it read or last wrote:
// else DbChangedElsewhere, nothing deleted and the object's key kept.
int dbDeleteIfUnchanged(Persistent &object);

// A fresh id for the object's class: the oldest free id, else the highest id + 1; 0 when
// none could be reserved (the bookkeeping could not be written, or every id is taken).
// An id that a record already holds is never handed out (damaged bookkeeping can name one):
// it leaves the free list, or the count goes on past it; the highest id stays at or above
// every id handed out. To know which ids the records hold, it walks over every key of the file
// once, since a lookup misses a record that a damaged bucket holds out of its place: about 2 ms
// at 10,000 records and 20 ms at 100,000, half of what a new object's save costs, the copy of the
// file and its sync the other half (dbSaveBatch() walks and copies once for many objects). The
// file must be open for writing.
int dbNewKey(Persistent &object);

// One object of a batch and the bytes to write for it.
struct DbBatchItem
{
    Persistent *object;
    QByteArray bytes;
};

// Saves the objects of items, all of one class, as one dbSave() each would, in this order, and
// all or none of them: the batch is written into a copy of the file made under its writer lock,
// which is then synced and renamed over the file (see DbTransaction in store/transaction.h, which
// also takes a batch in many chunks). Whatever happens meanwhile (a full disk, a kill, a power
// cut), the file holds every object of the batch or is as it was, byte for byte. One walk over the
// keys serves the ids of all the new objects; a file whose walk does not reach its end is damaged
// and gets nothing. Every guarantee of dbSave() holds: a stored object that is not modified is not
// written; a new object gets an id that no record holds and that the free list and the highest id
// then show as taken; a stored object's record is replaced. Other copies wait for the batch, which
// copies the whole file once besides writing the records. 0 when
// every object is written and on disk; -1 after a diagnostic otherwise, and then the file and the
// objects are as they were, except when only the directory's sync after the rename failed: the
// objects then know their records, which the file holds. saved, when given, receives how many
// items are stored: all of them or none. failedItem, when given, receives the index of the item
// that could not be written, or -1 when the failure was not one item's (the file could not be
// opened, copied, synced or renamed).
int dbSaveBatch(const std::vector<DbBatchItem> &items, int *saved = nullptr, int *failedItem = nullptr);

// The free ids, first = next to be reused; empty when there are none or on failure.
QList<qint32> dbReadFreeList(const QString &className);
// Writes the free list of the object's class.
void dbFreeList(Persistent &object, const QList<qint32> &list);

// The highest id ever handed out; 0 when none or on failure.
int dbReadMaxUsed(const QString &className);
// Writes the highest id of the object's class.
void dbWriteMaxUsed(Persistent &object, int value);

// Writes "<message>:<GDBM's text for its last error>, <the system's text for errno><advice>", each
// text only where it names the cause: GDBM's alone for an error of GDBM's own (errno is not its
// cause, gdbm_check_syserr), the system's alone when GDBM has none, GDBM's "No error" when
// neither has one.
void dbError(const QByteArray &message, const char *advice = "");

// Diagnostics: "Free List = 3 1 " and "Max Used = 2" on standard error.
void dbShowFreeList(const QString &className);
void dbShowMaxUsed(const QString &className);

// Forgets the directory and closes the open file, so that a test can start afresh.
void dbResetForTests();
