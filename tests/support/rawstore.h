// Test helper: event files looked at and written beside the store, through GDBM itself or as
// plain bytes (RawRecord and the file bytes come from fuzz/rawrecord.h, shared with the fuzz checks).
#pragma once

#include "fuzz/rawrecord.h"
#include "store/gdbmhandle.h"
#include "store/persistent.h"
#include "store/store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <gdbm.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

#include <sys/stat.h>

// The mode of a file or directory and its bytes or entries, "missing" when there is none: what a
// refused write must not change.
inline QByteArray snapshot(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArrayLiteral("missing");
    const QByteArray mode = "mode " + QByteArray::number(info.st_mode & 07777, 8) + ": ";
    if (S_ISDIR(info.st_mode))
        return mode + "directory: " + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u',').toUtf8();
    return mode + fileBytes(path);
}

// The 4-byte little-endian key of an object id, as the file holds it.
inline QByteArray idKeyBytes(qint32 id)
{
    QByteArray key(4, '\0');
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<char>((static_cast<quint32>(id) >> (8 * i)) & 0xff);
    return key;
}

// The offset in a GDBM file's bytes of the bucket element of the 4-byte object key id whose value
// is valueSize bytes long, or -1: the element holds the key's first bytes at 4, the key's size
// at 16 and the value's size at 20.
inline qsizetype bucketElementOf(const QByteArray &bytes, qint32 id, qsizetype valueSize)
{
    for (qsizetype at = 0; at + 24 <= bytes.size(); at += 4) {
        if (bytes.mid(at + 4, 4) == idKeyBytes(id) && bytes.mid(at + 16, 4) == idKeyBytes(4) &&
            bytes.mid(at + 20, 4) == idKeyBytes(static_cast<qint32>(valueSize)))
            return at;
    }
    return -1;
}

// The GDBM file at path opened in mode (GDBM_READER, GDBM_WRITER, ...); null when GDBM refuses.
inline GdbmHandle openGdbm(const QString &path, int mode)
{
    QByteArray name = QFile::encodeName(path);
    return GdbmHandle(gdbm_open(name.data(), 0, mode, 0600, nullptr));
}

// Every record of the GDBM file at path, read with GDBM itself; ok is false when it could not
// be opened or a key could not be read. The store must have no file open for writing.
inline QMap<QByteArray, QByteArray> rawRecords(const QString &path, bool *ok = nullptr)
{
    QMap<QByteArray, QByteArray> records;
    GdbmHandle file = openGdbm(path, GDBM_READER);
    if (ok)
        *ok = file != nullptr;
    if (!file)
        return records;
    auto release = [](char *data) { std::free(data); };
    for (datum key = gdbm_firstkey(file.get()); key.dptr;) {
        std::unique_ptr<char, decltype(release)> keyData(key.dptr, release);
        const datum value = gdbm_fetch(file.get(), key);
        std::unique_ptr<char, decltype(release)> valueData(value.dptr, release);
        if (!value.dptr && ok)
            *ok = false;
        records.insert(QByteArray(key.dptr, key.dsize), QByteArray(value.dptr, value.dptr ? value.dsize : 0));
        key = gdbm_nextkey(file.get(), key);
    }
    if (ok && gdbm_errno != GDBM_ITEM_NOT_FOUND && gdbm_errno != GDBM_NO_ERROR)
        *ok = false;
    return records;
}
