// Test helper: event files looked at and written beside the store, through GDBM itself or as
// plain bytes (RawRecord and the file bytes come from fuzz/rawrecord.h, shared with the fuzz checks).
#pragma once

#include "fuzz/rawrecord.h"
#include "store/gdbmhandle.h"
#include "store/persistent.h"
#include "store/store.h"
#include "support/damagedfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <gdbm.h>

#include <cstdlib>
#include <functional>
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

// Writes a new GDBM file at path holding record(id) under the ids 1 to count, an empty free list
// and count as the highest id, as the program leaves a file it saved them into. False when GDBM
// refused.
inline bool writeRecordFile(const QString &path, int count, const std::function<QByteArray(int id)> &record)
{
    GdbmHandle file = openGdbm(path, GDBM_NEWDB);
    bool written = file != nullptr;
    for (int id = 1; written && id <= count; ++id)
        written = gdbm_store(file.get(), gdbmDatum(idKeyBytes(id)), gdbmDatum(record(id)), GDBM_REPLACE) == 0;
    return written && gdbm_store(file.get(), gdbmDatum("FREE LIST"), gdbmDatum(QByteArray()), GDBM_REPLACE) == 0 &&
           gdbm_store(file.get(), gdbmDatum("MAX  USED"), gdbmDatum(bigEndian(count)), GDBM_REPLACE) == 0;
}
