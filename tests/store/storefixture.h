// Helpers of the store tests: a tiny stored class and a raw look at a GDBM file.
#pragma once

#include "store/persistent.h"
#include "store/store.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <gdbm.h>

#include <cstdlib>
#include <memory>

// A stored object whose encoded form is whatever the test puts in it.
class Note : public Persistent
{
public:
    explicit Note(const QByteArray &bytes = QByteArray()) : bytes_(bytes) {}
    // As read back from the store under id: not modified.
    Note(int id, const QByteArray &bytes) : Persistent(id), bytes_(bytes) {}

    QString className() const override { return QStringLiteral("Event"); }
    int save() override { return dbSave(*this, bytes_); }
    int load(QByteArray record) override
    {
        bytes_ = record;
        return 0;
    }

    const QByteArray &bytes() const { return bytes_; }
    void setBytes(const QByteArray &bytes)
    {
        bytes_ = bytes;
        setModified();
    }

private:
    QByteArray bytes_;
};

// Every record of the GDBM file at path, read with GDBM itself; ok is false when the file
// could not be opened. The store must have no file open for writing.
inline QMap<QByteArray, QByteArray> rawRecords(const QString &path, bool *ok = nullptr)
{
    QMap<QByteArray, QByteArray> records;
    QByteArray name = QFile::encodeName(path);
    GDBM_FILE file = gdbm_open(name.data(), 0, GDBM_READER, 0600, nullptr);
    if (ok)
        *ok = file != nullptr;
    if (!file)
        return records;
    auto release = [](char *data) { std::free(data); };
    for (datum key = gdbm_firstkey(file); key.dptr;) {
        std::unique_ptr<char, decltype(release)> keyData(key.dptr, release);
        datum value = gdbm_fetch(file, key);
        std::unique_ptr<char, decltype(release)> valueData(value.dptr, release);
        records.insert(QByteArray(key.dptr, key.dsize), QByteArray(value.dptr, value.dsize));
        key = gdbm_nextkey(file, key);
    }
    gdbm_close(file);
    return records;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The 4-byte little-endian key of an object id, as the file holds it.
inline QByteArray littleEndianKey(quint8 id)
{
    QByteArray key(4, '\0');
    key[0] = static_cast<char>(id);
    return key;
}

inline const QByteArray freeListKey()
{
    return QByteArrayLiteral("FREE LIST");
}

inline const QByteArray maxUsedKey()
{
    return QByteArrayLiteral("MAX  USED");
}
