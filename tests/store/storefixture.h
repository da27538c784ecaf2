// Helpers of the store tests: the keys of the bookkeeping records, beside the raw look at a GDBM file.
#pragma once

#include "support/rawstore.h"

#include <QByteArray>

inline const QByteArray freeListKey()
{
    return QByteArrayLiteral("FREE LIST");
}

inline const QByteArray maxUsedKey()
{
    return QByteArrayLiteral("MAX  USED");
}
