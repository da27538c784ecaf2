// Helpers of the fault tests: a fresh store directory, a settable clock, a recording reminder
// presenter, event files written through GDBM itself, and acting as an unprivileged user.
#pragma once

#include "app/remindernotice.h"
#include "calendar/clock.h"
#include "events/event.h"
#include "store/store.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gdbm.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// One notice as the presenter saw it.
struct ShownNotice
{
    int key;
    QString comment;
    QDateTime occurrence; // the event's own date and time
    QDateTime shownAt;    // the clock when it was shown
};

// Per test: HOME-like temporary directory with the data directory below it set as the store's,
// a clock that the test moves, and every notice recorded instead of shown.
class StoreRun
{
public:
    explicit StoreRun(const QString &dataDirName = QStringLiteral(".velmorin"))
    {
        // Readable by everyone, so that a test acting as nobody meets the file, not the path.
        ::chmod(QFile::encodeName(home_.path()).constData(), 0755);
        dbResetForTests();
        dbSetDirectory(home_.path() + QLatin1Char('/') + dataDirName);
        setClockSource([this] { return now; });
        setReminderPresenter([this](const Event &event, const QString &) {
            shown.append({event.key(), event.comment(), event.dateTime(), now});
        });
    }
    ~StoreRun()
    {
        setReminderPresenter({});
        setClockSource({});
        dbResetForTests();
    }
    StoreRun(const StoreRun &) = delete;
    StoreRun &operator=(const StoreRun &) = delete;

    bool isValid() const { return home_.isValid(); }
    QString home() const { return home_.path(); }
    QString dataDirectory() const { return home_.path() + QStringLiteral("/.velmorin"); }
    QString eventFile() const { return dbFileName(QStringLiteral("Event")); }

    QDateTime now;
    QList<ShownNotice> shown;

private:
    QTemporaryDir home_;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Mode and bytes of a file, "missing" when there is none: what a refused write must not change.
inline QByteArray snapshot(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArrayLiteral("missing");
    return "mode " + QByteArray::number(info.st_mode & 07777, 8) + ": " + fileBytes(path);
}

inline QByteArray idKeyBytes(qint32 id)
{
    QByteArray key(4, '\0');
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<char>((static_cast<quint32>(id) >> (8 * i)) & 0xff);
    return key;
}

inline QByteArray bigEndianBytes(qint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((static_cast<quint32>(value) >> (24 - 8 * i)) & 0xff);
    return bytes;
}

struct GdbmCloser
{
    void operator()(GDBM_FILE file) const { gdbm_close(file); }
};
using GdbmHandle = std::unique_ptr<std::remove_pointer_t<GDBM_FILE>, GdbmCloser>;

inline GdbmHandle openGdbm(const QString &path, int mode)
{
    QByteArray name = QFile::encodeName(path);
    return GdbmHandle(gdbm_open(name.data(), 0, mode, 0600, nullptr));
}

inline datum datumOf(const QByteArray &bytes)
{
    static char empty = 0;
    datum d;
    d.dptr = bytes.isEmpty() ? &empty : const_cast<char *>(bytes.constData());
    d.dsize = static_cast<int>(bytes.size());
    return d;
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

// The object ids of a raw record map, with the free list and the highest id decoded.
struct Bookkeeping
{
    QList<qint32> liveIds;
    QList<qint32> freeIds;
    qint32 maxUsed = 0;
    bool hasFreeList = false;
    bool hasMaxUsed = false;
};

inline qint32 readBigEndian(const char *data)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(data[i]);
    return static_cast<qint32>(value);
}

inline Bookkeeping bookkeepingOf(const QMap<QByteArray, QByteArray> &records)
{
    Bookkeeping b;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.key().size() == 4) {
            quint32 id = 0;
            for (int i = 3; i >= 0; --i)
                id = (id << 8) | static_cast<quint8>(it.key().at(i));
            b.liveIds.append(static_cast<qint32>(id));
        }
    }
    const auto freeList = records.constFind(QByteArrayLiteral("FREE LIST"));
    if (freeList != records.cend()) {
        b.hasFreeList = true;
        for (qsizetype at = 0; at + 4 <= freeList->size(); at += 4)
            b.freeIds.append(readBigEndian(freeList->constData() + at));
    }
    const auto maxUsed = records.constFind(QByteArrayLiteral("MAX  USED"));
    if (maxUsed != records.cend() && maxUsed->size() >= 4) {
        b.hasMaxUsed = true;
        b.maxUsed = readBigEndian(maxUsed->constData());
    }
    return b;
}

// Root reads and writes every file; to meet a file or directory it may not use, the test acts
// as nobody for a while.
class Unprivileged
{
public:
    explicit Unprivileged(bool drop) : dropped_(drop && ::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~Unprivileged()
    {
        if (dropped_ && ::seteuid(0) != 0)
            std::abort();
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    bool dropped_;
};
