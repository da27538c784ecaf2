// RawRecord and the bytes of a file: what the fuzz checks and the tests write event files with.
#pragma once

#include "store/eventfile.h"
#include "store/persistent.h"
#include "store/store.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A stored object of class "Event" whose encoded form is whatever the caller puts in it, as a
// damaged file might hold.
class RawRecord : public Persistent
{
public:
    explicit RawRecord(const QByteArray &bytes = QByteArray()) : bytes_(bytes) {}
    // As read back from the store under id: not modified.
    RawRecord(int id, const QByteArray &bytes) : Persistent(id, bytes), bytes_(bytes) {}

    QString className() const override { return EventClass; }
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

// The bytes of the file at path; empty when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes bytes the whole content of the file at path; false when not all of them were written.
inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
