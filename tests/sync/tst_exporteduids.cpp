// Tests of the UID an event is exported with: the UID of its item in the sync folder, or the one its first sync pass
// gives it.
#include "events/event.h"
#include "events/storedevents.h"
#include "icalendar/eventtransfer.h"
#include "icalendar/eventuid.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/rawstore.h"
#include "support/storedevent.h"
#include "support/syncmapentry.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncmapuids.h"
#include "sync/syncpass.h"
#include "sync/syncuid.h"

#include <QDir>
#include <QFile>
#include <QTest>

// What became of the event before it is exported.
enum class Past { SyncedHere, ChangedHereSinceItsPass, CameFromTheFolder, LeftApartInTheFolder, NeverSynced };
Q_DECLARE_METATYPE(Past)

class ExportedUidsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneUidWhereverTheEventGoes_data();
    void oneUidWhereverTheEventGoes();
    void unreadableMapIsSaid();

private:
    SyncSummary pass();
    // The UIDs of an export of every stored event, in its order, and its report.
    QByteArrayList exportedUids(TransferReport *report = nullptr);
    QString itemPath(const QByteArray &name) const { return folder_ + QLatin1Char('/') + QString::fromUtf8(name); }

    std::unique_ptr<FreshStore> store_;
    QString folder_;
    const QDateTime now_{QDate(2030, 3, 4), QTime(10, 0), Qt::UTC};
};

void ExportedUidsTest::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open(QStringLiteral(".velmorin")));
    folder_ = store_->root() + QStringLiteral("/calendar");
    QVERIFY(QDir().mkdir(folder_));
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SyncSummary ExportedUidsTest::pass()
{
    SyncRequest request;
    request.folder = QFile::encodeName(folder_);
    request.now = now_;
    const SyncSummary summary = runSyncPass(request);
    if (!summary.error.isEmpty())
        qWarning("%s", qPrintable(summary.error));
    return summary;
}

QByteArrayList ExportedUidsTest::exportedUids(TransferReport *report)
{
    const QString path = store_->root() + QStringLiteral("/events.ics");
    const TransferReport made = exportEventFile(path, syncMapUids(), now_);
    if (report)
        *report = made;
    QByteArrayList uids;
    for (const QByteArray &line : fileBytes(path).split('\n')) {
        if (line.startsWith("UID:"))
            uids << line.mid(4).trimmed();
    }
    return uids;
}

void ExportedUidsTest::oneUidWhereverTheEventGoes_data()
{
    QTest::addColumn<Past>("past");
    // The UID another program gave the event; empty for one of the program's own.
    QTest::addColumn<QByteArray>("foreignUid");
    QTest::newRow("synced, made here") << Past::SyncedHere << QByteArray();
    // The UID kept in the map, though the event's stored form, from which it was made, changed.
    QTest::newRow("synced, changed here since its pass") << Past::ChangedHereSinceItsPass << QByteArray();
    QTest::newRow("came in from the folder") << Past::CameFromTheFolder << QByteArray("3F1C-phone@example.org");
    QTest::newRow("its item changed in the folder into no kind")
        << Past::LeftApartInTheFolder << QByteArray("3F1C-phone@example.org");
    QTest::newRow("never synced: exported, then synced") << Past::NeverSynced << QByteArray();
}

void ExportedUidsTest::oneUidWhereverTheEventGoes()
{
    QFETCH(Past, past);
    QFETCH(QByteArray, foreignUid);

    int id = 0;
    if (foreignUid.isEmpty()) {
        id = stored(Event(2030, 3, 5, QStringLiteral("Lunch"), 12, 30));
        QVERIFY(id != 0);
        if (past != Past::NeverSynced)
            QCOMPARE(pass().written, 1);
    } else {
        // Named otherwise than by its UID, which is not one a file may be named by on every side.
        QVERIFY(writeFileBytes(
            itemPath("phone-1.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:" + foreignUid +
                "\r\nDTSTAMP:20300101T000000Z\r\nDTSTART:20300305T123000\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"
                "END:VCALENDAR\r\n"));
        QCOMPARE(pass().read, 1);
        id = storedIds().value(0);
    }
    if (past == Past::ChangedHereSinceItsPass)
        QCOMPARE(Event(2030, 3, 5, QStringLiteral("Lunch"), 13, 0).replaceStored(*loaded(id)), 0);
    if (past == Past::LeftApartInTheFolder) {
        const QString item = itemPath(syncMapEntry(id).fileName);
        QVERIFY(writeFileBytes(item, fileBytes(item).replace("END:VEVENT", "EXDATE:20300305T123000\r\nEND:VEVENT")));
        QCOMPARE(pass().messages.size(), 1);
        QVERIFY(syncMapEntry(id).apart);
    }

    const QByteArrayList exported = exportedUids();
    QCOMPARE(exported.size(), 1);
    // An import of the export stores nothing twice, so the next pass has nothing new to write.
    const TransferReport imported = importEventFile(store_->root() + QStringLiteral("/events.ics"));
    QCOMPARE(imported.summary, QStringLiteral("imported 0 events, skipped 0, unchanged 1"));
    QCOMPARE(storedIds(), QList<int>{id});

    // The next pass writes the change or the new item; the item then has the exported UID.
    const SyncSummary next = pass();
    QCOMPARE(next.written, past == Past::ChangedHereSinceItsPass || past == Past::NeverSynced ? 1 : 0);
    const SyncEntry entry = syncMapEntry(id);
    QCOMPARE(exported.constFirst(), entry.uid);
    QCOMPARE(itemUid(fileBytes(itemPath(entry.fileName))), entry.uid);
    if (foreignUid.isEmpty()) {
        QVERIFY(isPlainUid(entry.uid));
        QCOMPARE(entry.fileName, entry.uid + ".ics");
    } else {
        QCOMPARE(entry.uid, foreignUid);
    }
    QCOMPARE(exportedUids(), exported);
}

void ExportedUidsTest::unreadableMapIsSaid()
{
    const int id = stored(Event(DayName(1), QStringLiteral("Gym"), 7, 0));
    QCOMPARE(pass().written, 1);
    QVERIFY(writeFileBytes(QFile::decodeName(syncMapPath(dbFilePath(EventClass))), "velmorin sync map 1\nevent 1 2"));
    TransferReport report;
    const QByteArrayList exported = exportedUids(&report);
    QCOMPARE(report.status, 0);
    QCOMPARE(report.details.size(), 1);
    QVERIFY2(report.details.constFirst().contains(QStringLiteral("sync-map is not used (")),
             qPrintable(report.details.constFirst()));
    // Made again from the event, as the pass made it.
    QCOMPARE(exported, QByteArrayList{derivedEventUid(*loaded(id))});
}

QTEST_GUILESS_MAIN(ExportedUidsTest)
#include "tst_exporteduids.moc"
