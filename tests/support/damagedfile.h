// Test helper: the damage that leads a walk over an event file's keys back to a key it has met,
// made in the file's bytes (no store or GDBM needed, so end-to-end tests use it too).
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <functional>

// The offset of the bucket element of the object id key, whose value is valueSize bytes long, in
// the GDBM file's bytes: the key's first bytes at 4, the key size at 16, the value size at 20. -1
// when there is none.
inline qsizetype bucketElementOf(const QByteArray &bytes, int key, qsizetype valueSize)
{
    for (qsizetype at = 0; at + 24 <= bytes.size(); at += 4) {
        if (qFromLittleEndian<qint32>(bytes.constData() + at + 4) == key &&
            qFromLittleEndian<qint32>(bytes.constData() + at + 16) == 4 &&
            qFromLittleEndian<qint32>(bytes.constData() + at + 20) == valueSize)
            return at;
    }
    return -1;
}

// Copies the bucket element of id 1 over that of another id of 2 to lastId near it, in the same
// bucket: id 1 then stands twice, and a walk over the keys comes back to it. valueSize(id) is the
// size of each record's value. False when no such pair was found (bytes are then unchanged).
inline bool makeKeyStandTwice(QByteArray &bytes, int lastId, const std::function<qsizetype(int)> &valueSize)
{
    const qsizetype first = bucketElementOf(bytes, 1, valueSize(1));
    if (first <= 0)
        return false;
    for (int id = 2; id <= lastId; ++id) {
        const qsizetype at = bucketElementOf(bytes, id, valueSize(id));
        if (at > first && at - first < 2000) {
            bytes.replace(at, 24, bytes.mid(first, 24));
            return true;
        }
    }
    return false;
}
