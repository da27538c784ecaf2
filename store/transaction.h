// DbTransaction: saves written into a copy of a class file, which then takes the file's place
// whole, so that the file holds all of them or none, whatever happens meanwhile.
#pragma once

#include "store/durablefile.h"
#include "store/store.h"

#include <QByteArray>
#include <QString>

#include <gdbm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Under the writer lock of the class file, the file is copied to a fresh temporary beside it
// (after a check that the disk has room for the copy), every save() writes into the copy, and
// commit() syncs the copy and renames it over the file, then syncs the directory. Until that
// rename the file is as it was, byte for byte: a full disk, a kill or a power cut cost the
// copy, never a stored event. A writer of another process that opened the old file waits for
// its lock, and then finds that the file's name leads to another file and opens that one (see
// dbOpen()). The writer lock is held from the start to the commit: other writers wait, readers
// too, since the lock is exclusive.
//
// While a transaction is open, the store's other calls work on the copy and dbClose() leaves
// it open. One transaction at a time; the store must not be open for reading meanwhile (an open
// scan is closed when the transaction starts).
class DbTransaction
{
public:
    // Starts a transaction on the file of className, creating the file when there is none. Its
    // diagnostic lines begin with operation: the name of the store's call it serves.
    // isOpen() is false after a diagnostic line when the file could not be opened for writing,
    // is damaged (a walk over its keys does not reach the end), or the disk has no room for the
    // copy; nothing was changed then.
    explicit DbTransaction(const QString &className, const QByteArray &operation = QByteArrayLiteral("dbSaveBatch"));
    // Abandons the transaction unless it was committed: the copy is removed, and every object
    // that save() gave an id or a record is back as it was before.
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    bool isOpen() const { return copy_ != nullptr; }

    // Writes the objects of items (all of the transaction's class) into the copy, as dbSave()
    // would: an unmodified stored object is not written, a new one gets an id that no record
    // holds, a stored one is replaced. May be called many times before commit(). 0 when every
    // item is written into the copy; -1 after a diagnostic when one could not be (saved, when
    // given, then receives how many items from the first were written); the transaction then
    // can only be abandoned.
    // The objects must live until commit() or the transaction's end, which puts them back after
    // a failure, unless releaseObjects() came between.
    int save(const std::vector<DbBatchItem> &items, int *saved = nullptr);

    // Lets the objects saved so far go: a failed transaction no longer puts them back, so that a
    // caller that writes many chunks can drop each chunk's objects after its save(). Such a
    // caller knows that after a failure none of their ids holds a record.
    void releaseObjects() { undo_.clear(); }

    // Puts the copy in the file's place. 0 when the file now holds every save and is on disk;
    // -1 after a diagnostic when the transaction failed before (the file is as it was), the copy
    // could not be synced or renamed (the file is as it was, the objects back as they were), or
    // the directory could not be synced after the rename (the file holds the saves, and the
    // objects know them, but a power cut may still bring back the old file).
    int commit();
    // Whether commit() put the copy in the file's place: after a failed commit, true only when the
    // directory sync after the rename failed.
    bool landed() const { return landed_; }

    // Runs write, one of the store's writes of object to className's file, as one whole change: in
    // a transaction of its own (write then works on its copy), which is committed unless write
    // returns DbChangedElsewhere (nothing written). So what the write left in the copy lands, also
    // a write that returned -1 (a delete of a missing record frees its id all the same), unless
    // GDBM marked the copy as needing recovery. When the commit fails, the file is as it was and
    // object's key and fingerprint are set to key and print, what the file then holds for it.
    // What write returned; -1 when the transaction could not start or its commit failed. The
    // transaction's diagnostic lines begin with operation, the name of write's call.
    static int wholeChange(const QString &className, const QByteArray &operation, Persistent &object, qint32 key,
                           quint64 print, const std::function<int()> &write);

private:
    struct Undo
    {
        Persistent *object;
        qint32 key;
        quint64 print;
    };
    void fail(const QByteArray &what, const char *advice = "");
    void abandon();
    void closeOriginal();

    QString className_;
    QByteArray operation_;
    QByteArray path_;
    // The file, open for writing: its lock keeps other writers out. Owned here, closed by
    // abandon() or commit().
    GDBM_FILE original_ = nullptr;
    GDBM_FILE copy_ = nullptr; // owned through the store's open file while the transaction lasts
    std::unique_ptr<FreshTemporary> temporary_;
    std::vector<qint32> walked_;
    std::vector<Undo> undo_;
    bool failed_ = false;
    bool landed_ = false;
};
