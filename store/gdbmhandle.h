// GdbmHandle and FetchedData: GDBM's file handle and fetched bytes owned by unique_ptr, the
// names of the bookkeeping records every event file holds, and the byte forms GDBM is given.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <gdbm.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

struct GdbmCloser
{
    void operator()(GDBM_FILE file) const { gdbm_close(file); }
};
// An open GDBM file; closing it releases its lock.
using GdbmHandle = std::unique_ptr<std::remove_pointer_t<GDBM_FILE>, GdbmCloser>;

struct FreeDeleter
{
    void operator()(char *data) const { std::free(data); }
};
// Bytes that GDBM allocated for a key or a value and the caller must free.
using FetchedData = std::unique_ptr<char, FreeDeleter>;

// The bookkeeping keys are 9 bytes long, so no 4-byte object key can ever collide with them.
inline const QByteArray FreeListKey = QByteArrayLiteral("FREE LIST");
inline const QByteArray MaxUsedKey = QByteArrayLiteral("MAX  USED");

// bytes as GDBM takes them; GDBM wants a data pointer even for an empty value. The datum
// points into bytes, which must outlive it.
inline datum gdbmDatum(const QByteArray &bytes)
{
    static char emptyValue = 0;
    return datum{bytes.isEmpty() ? &emptyValue : const_cast<char *>(bytes.constData()), static_cast<int>(bytes.size())};
}

// Object keys are little-endian; every value the store writes itself (the highest id, the free
// list's ids) is big-endian.
inline QByteArray bigEndian(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<qint32>(value, bytes.data());
    return bytes;
}
