// Writes the seed corpora of the fuzz targets with the program's own code: stored events, small
// event files, the bookkeeping values the store writes, the sync folder's items and the sync map.
//
//   fuzz_makeseeds <corpus directory>    fills <corpus>/eventrecord, storefile, bookkeeping and
//                                        syncmap, and adds the program's own items to syncitem
#include "fuzz/fuzzcases.h"
#include "fuzz/rawrecord.h"

#include "events/event.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncpass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdbm.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

bool writeSeed(const QString &directory, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(directory);
    QFile file(directory + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One event of every kind, with notices that come due in the fuzzers' week of October 2024.
std::vector<std::unique_ptr<Event>> sampleEvents()
{
    std::vector<std::unique_ptr<Event>> events;
    events.push_back(std::make_unique<Event>(2000, 1, 1, QStringLiteral("Hi"), 9, 30));
    events.back()->addNotify(15);
    events.push_back(std::make_unique<Event>(2024, 10, 27, QStringLiteral("Clocks go back"), 2, 30));
    events.back()->addNotify(0);
    events.back()->addNotify(60);
    events.push_back(std::make_unique<Event>(DayName(1), QStringLiteral("Weekly meeting"), 9, 0));
    events.back()->addNotify(10);
    events.back()->addNotify(1440);
    events.push_back(std::make_unique<Event>(27, QStringLiteral("Rent"), 8, 0));
    events.back()->addNotify(10080);
    events.push_back(std::make_unique<Event>(DayName(6), 4, QStringLiteral("Market"), 11, 15));
    events.back()->addNotify(30);
    events.push_back(std::make_unique<Event>(10, 29, QStringLiteral("Birthday \xc3\xa9t\xc3\xa9 %s %d <b>"), 23, 59));
    events.back()->addNotify(5);
    events.push_back(std::make_unique<Event>(1752, 9, 14, QString(300, QLatin1Char('x')), 0, 0));
    for (int n = 0; n < 20; ++n)
        events.back()->addNotify(n * 7);
    return events;
}

QByteArray rawValue(const QByteArray &key)
{
    QByteArray path = QFile::encodeName(dbFileName(EventClass));
    GDBM_FILE file = gdbm_open(path.data(), 0, GDBM_READER, 0600, nullptr);
    if (!file)
        return QByteArray();
    datum k;
    k.dptr = const_cast<char *>(key.constData());
    k.dsize = static_cast<int>(key.size());
    const datum value = gdbm_fetch(file, k);
    const QByteArray bytes(value.dptr, value.dptr ? value.dsize : 0);
    std::free(value.dptr);
    gdbm_close(file);
    return bytes;
}

// Saves the first count sample events into a fresh file, then deletes the listed ones.
QByteArray storeOf(std::size_t count, const QList<int> &deleted)
{
    QFile::remove(dbFileName(EventClass));
    dbCreate(EventClass);
    std::vector<std::unique_ptr<Event>> events = sampleEvents();
    for (std::size_t i = 0; i < count && i < events.size(); ++i)
        events[i]->save();
    for (int i : deleted)
        dbDelete(*events[static_cast<std::size_t>(i)]);
    QFile file(dbFileName(EventClass));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The items the program writes for the sample events (one of them with a notice dismissed), and
// the maps a pass leaves: of an empty folder, and of the sample events beside an item of another
// program and one of no kind, in a folder whose name needs percent-encoding.
bool writeSyncSeeds(const QString &corpus, const QString &work)
{
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    const QDateTime now(QDate(2024, 10, 20), QTime(8, 0), Qt::UTC);
    const QString items = corpus + QStringLiteral("/syncitem");
    bool ok = true;
    int n = 0;
    for (const std::unique_ptr<Event> &event : sampleEvents()) {
        QStringList skipped;
        const QByteArray uid = "velmorin-" + QByteArray::number(++n).rightJustified(32, '0');
        QByteArray item = newItem(*event, uid, now, skipped);
        if (n == 2)
            item = acknowledgedItem(item, 60, now).value_or(item);
        ok &= writeSeed(items, QStringLiteral("written-here-%1.ics").arg(n), item);
    }

    const QString maps = corpus + QStringLiteral("/syncmap");
    const QByteArray mapPath = syncMapPath(eventFilePath());
    const QString empty = work + QStringLiteral("/empty");
    QFile::remove(dbFileName(EventClass));
    SyncRequest request;
    request.now = now;
    request.folder = QFile::encodeName(empty);
    ok &= ::mkdir(request.folder.constData(), 0700) == 0 && runSyncPass(request).error.isEmpty();
    ok &= writeSeed(maps, QStringLiteral("empty-folder"), fileBytes(QFile::decodeName(mapPath)));

    const QString folder = work + QStringLiteral("/Sync folder \u00e9");
    request.folder = QFile::encodeName(folder);
    ok &= ::mkdir(request.folder.constData(), 0700) == 0;
    for (const QString &name : {QStringLiteral("phone-one-off-two-alarms.ics"), QStringLiteral("no-kind-todo.ics")})
        ok &= writeSeed(folder, QStringLiteral("item %1").arg(name), fileBytes(items + QLatin1Char('/') + name));
    storeOf(7, {});
    request.dismissals.push_back({2, 60, now});
    const SyncSummary pass = runSyncPass(request);
    ok &= pass.error.isEmpty() && pass.written == 7 && pass.read == 1;
    ok &= writeSeed(maps, QStringLiteral("after-a-pass"), fileBytes(QFile::decodeName(mapPath)));

    // An event no item can hold: it stays here, in a held line of the map.
    Event far(4000, 2, 2, QStringLiteral("Far"), 9, 0);
    request.dismissals.clear();
    const SyncSummary held = far.save() == 0 ? runSyncPass(request) : SyncSummary();
    ok &= held.error.isEmpty() && held.messages.size() == 1 && held.written == 0;
    ok &= writeSeed(maps, QStringLiteral("with-a-held-event"), fileBytes(QFile::decodeName(mapPath)));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_makeseeds <corpus directory>\n");
        return 2;
    }
    const QString corpus = QFile::decodeName(argv[1]);
    QTemporaryDir work;
    if (!work.isValid() || dbSetDirectory(work.path()) != 0)
        return 1;
    const DiagnosticCapture quiet;
    bool ok = true;

    const QString records = corpus + QStringLiteral("/eventrecord");
    int n = 0;
    for (const std::unique_ptr<Event> &event : sampleEvents())
        ok &= writeSeed(records, QStringLiteral("event-%1").arg(++n), event->encode());
    // Cut in its fields, in its text and in its notices.
    const QByteArray example = sampleEvents().front()->encode();
    for (int cut : {3, 12, 21, 25})
        ok &= writeSeed(records, QStringLiteral("example-cut-%1").arg(cut), example.left(cut));

    const QString stores = corpus + QStringLiteral("/storefile");
    ok &= writeSeed(stores, QStringLiteral("empty-store"), storeOf(0, {}));
    ok &= writeSeed(stores, QStringLiteral("one-event"), storeOf(1, {}));
    ok &= writeSeed(stores, QStringLiteral("every-kind"), storeOf(7, {}));
    ok &= writeSeed(stores, QStringLiteral("after-deletes"), storeOf(7, {2, 0}));

    // The bookkeeping values the store itself writes, and a few that it never would.
    const QString bookkeeping = corpus + QStringLiteral("/bookkeeping");
    storeOf(7, {2, 0, 5});
    const QByteArray freeList = rawValue(QByteArrayLiteral("FREE LIST"));
    const QByteArray maxUsed = rawValue(QByteArrayLiteral("MAX  USED"));
    const QByteArray saves = QByteArray(4, '\0');
    const QByteArray mixed = QByteArrayLiteral("\x00\x02\x03\x01\x06\x00\x00\x0a");
    ok &= writeSeed(bookkeeping, QStringLiteral("as-stored"), bookkeepingInput(freeList, maxUsed, mixed));
    ok &= writeSeed(bookkeeping, QStringLiteral("empty-list"), bookkeepingInput(QByteArray(), maxUsed, saves));
    ok &= writeSeed(bookkeeping, QStringLiteral("live-ids-free"),
                    bookkeepingInput(QByteArray::fromHex("0000000300000001"), maxUsed, saves));
    ok &= writeSeed(bookkeeping, QStringLiteral("low-highest"),
                    bookkeepingInput(QByteArray(), QByteArray::fromHex("00000002"), saves));
    ok &= writeSeed(bookkeeping, QStringLiteral("short-values"),
                    bookkeepingInput(QByteArray::fromHex("000005"), QByteArray::fromHex("01"), mixed));
    ok &= writeSyncSeeds(corpus, work.path());
    dbClose();
    return ok ? 0 : 1;
}
