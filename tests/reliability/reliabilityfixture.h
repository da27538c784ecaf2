// Helpers of the fault tests: a fresh store directory, a settable clock, a recording reminder
// presenter, event files written through GDBM itself, and acting as an unprivileged user.
#pragma once

#include "app/remindernotice.h"
#include "dates/clock.h"
#include "events/event.h"
#include "store/store.h"
#include "support/rawstore.h"
#include "support/unprivileged.h"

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
