// StoreIdentity: what tells one state of the event file from another without reading it.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The file's device, inode, size and modification time: another writer that changes the file
// in place changes its size or time, one that replaces it changes its inode. A missing file has
// an identity too, equal to every other missing file's.
struct StoreIdentity
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNSecs = 0;

    bool operator==(const StoreIdentity &other) const;
    bool operator!=(const StoreIdentity &other) const { return !(*this == other); }
};

// The identity of the file at path (the file system's bytes), from one stat call.
StoreIdentity storeIdentity(const QByteArray &path);
