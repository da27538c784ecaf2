// The state that the parts of the store share (the directory, the open file and its walk) and
// the small helpers they all use. Inside store/ only.
#pragma once

#include "store/gdbmhandle.h"
#include "store/keywalk.h"
#include "store/store.h"

#include <QtEndian>

#include <gdbm.h>

#include <optional>
#include <vector>

namespace storestate {

struct StoreState
{
    QByteArray directory; // the file-system bytes, as the environment gave them
    bool directorySet = false;
    GdbmHandle file;
    int mode = DbReader;
    // The walk of dbNextKey() under way in the open file, and how the last one ended.
    std::optional<KeyWalk> walk;
    // While a DbTransaction lasts, the open file is its copy, which dbClose() leaves open.
    bool inTransaction = false;
    DbWalkEnd walkEnd = DbWalkEnd::Done;
};

extern StoreState state;

// Added to the report of a damaged file: the way back.
inline const char *const RepairHint = "; velmorin --repair may bring its events back";

// Whether GDBM's error says that a file of its own is damaged (not foreign, not locked).
bool looksDamaged(int gdbmError);

// The key of an object record: its id, little-endian, held on the stack (a scan asks for one
// per record twice, and a QByteArray would cost an allocation each time).
struct IdKey
{
    explicit IdKey(qint32 id) { qToLittleEndian<qint32>(id, bytes); }
    datum toDatum() { return datum{bytes, sizeof bytes}; }
    char bytes[4];
};

// The value under key in the open file into value, whose room is reused; the fetched buffer is
// released here. False, value unchanged, when there is none; missing then tells a key that is
// not there from a file that could not be read.
bool fetchInto(datum key, QByteArray &value, bool *missing = nullptr);
std::optional<QByteArray> fetch(datum key, bool *missing = nullptr);
std::optional<QByteArray> fetch(const QByteArray &key, bool *missing = nullptr);
// Writes value under key in the open file; false when GDBM refused.
bool store(datum key, const QByteArray &value);
bool store(const QByteArray &key, const QByteArray &value);

// A change is only reported as done once it is on disk (one in a transaction's copy, once the
// transaction is committed). gdbm_close syncs as well, but its result cannot be seen from the
// handle's deleter.
bool syncWriter();

// The ids of the object records that a walk over every key of the open file (className's) meets,
// sorted; complete is false when the walk broke off where GDBM could not read on, or came back to
// a key (which is reported).
std::vector<qint32> walkedIds(const QString &className, bool &complete);

// A fresh id for an object of className, by dbNewKey()'s rules, given the sorted ids that a
// complete walk over the keys of the open file met; 0 when none could be reserved.
int reserveId(const QString &className, const std::vector<qint32> &walked);
// Puts id, whose record has just been deleted, on the free list, unless it is free already or
// was never handed out.
void releaseId(const QString &className, qint32 id);

} // namespace storestate
