// GdbmHandle and FetchedData: GDBM's file handle and fetched bytes owned by unique_ptr, and the
// names of the bookkeeping records every event file holds.
#pragma once

#include <QByteArray>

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
