// Persistent: the base of every object that lives in the object store.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

struct DbBatchItem;
class DbTransaction;

// The fingerprint of a record's bytes: equal bytes give equal fingerprints, and two different
// records share one with odds of about 1 in 2^64. Never 0, which stands for "no record".
quint64 dbFingerprint(const QByteArray &record);

class Persistent
{
public:
    virtual ~Persistent() = default;

    // The class name selects the store file (<directory>/<className>.gdbm).
    virtual QString className() const = 0;
    // Encodes the object and writes it through dbSave(); 0 on success or when nothing
    // had to be written, -1 when the store reported a failure.
    virtual int save() = 0;
    // Fills the object from its stored bytes; returns 0.
    virtual int load(QByteArray record) = 0;

    // The record id in the class file; 0 while the object is not stored.
    int key() const { return key_; }
    bool isModified() const { return modified_ != 0; }
    void setModified() { modified_ = 1; }

protected:
    // A new object: not stored yet, to be written by save().
    Persistent() = default;
    // An object read from the store under id from the bytes record.
    Persistent(int id, const QByteArray &record) : key_(id), modified_(0), storedPrint_(dbFingerprint(record)) {}
    Persistent(const Persistent &) = default;
    Persistent &operator=(const Persistent &) = default;

private:
    friend int dbSave(Persistent &object, const QByteArray &bytes);
    friend int dbDelete(Persistent &object);
    friend int dbReplace(Persistent &object, const Persistent &stored, const QByteArray &bytes);
    friend int dbDeleteIfUnchanged(Persistent &object);
    friend class DbTransaction;

    qint32 key_ = 0;
    qint32 modified_ = 1;
    // The fingerprint of the record under key_ as this object last read or wrote it; 0 while
    // it knows of none. The conditional writes compare it with what the file holds now.
    quint64 storedPrint_ = 0;
};
