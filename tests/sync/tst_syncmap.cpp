// Tests of the sync map's file and of the UIDs: a map read back as written, damaged or foreign content refused, UIDs
// plain and new.
#include "sync/syncmap.h"
#include "sync/syncuid.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class SyncMapTest : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatItWrote();
    void refusesDamagedOrForeignContent_data();
    void refusesDamagedOrForeignContent();
    void newUidsArePlainAndDistinct();
    void plainUids_data();
    void plainUids();
};

namespace {

SyncMap sampleMap()
{
    SyncMap map;
    map.folder = "/home/ann/.calendars/velmorin \xff odd";
    map.folderStamp = {1700000000123456789, 42, 4096};
    map.entries.push_back({7,
                           "velmorin-0123456789abcdef0123456789abcdef",
                           "velmorin-0123456789abcdef0123456789abcdef.ics",
                           0xfedcba9876543210ULL,
                           {1700000000000000001, 99, 812},
                           false});
    // A foreign item keeps its own name and UID, whatever bytes they have (a UID may be a URL).
    map.entries.push_back({12, "https://phone.example/events/abc?x=1", "my event, 1 %.ics", 1, {5, 6, 7}, true});
    map.apart.push_back({"every-second-week.ics", {8, 9, 10}});
    map.held.push_back({31, 0xabcdef0123456789ULL});
    map.acknowledgements.push_back({7, 15, QDateTime(QDate(2030, 1, 2), QTime(8, 50), Qt::UTC)});
    return map;
}

} // namespace

void SyncMapTest::readsBackWhatItWrote()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sync-map")));
    const SyncMap map = sampleMap();
    QString error;
    QVERIFY2(writeSyncMap(path, map, &error), qPrintable(error));
    struct stat info;
    QCOMPARE(::stat(path.constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    const SyncMapRead read = readSyncMap(path);
    QCOMPARE(read.problem, QString());
    QCOMPARE(syncMapText(read.map), syncMapText(map));
    QCOMPARE(read.map.entries.size(), std::size_t(2));
    QCOMPARE(read.map.entries[1].fileName, QByteArray("my event, 1 %.ics"));
    QCOMPARE(read.map.entries[1].uid, QByteArray("https://phone.example/events/abc?x=1"));
    QVERIFY(read.map.entries[1].apart);
    QCOMPARE(read.map.acknowledgements.front().until, map.acknowledgements.front().until);
    QCOMPARE(read.map.held.size(), std::size_t(1));
    QCOMPARE(read.map.held.front().recordPrint, 0xabcdef0123456789ULL);

    // No file: the first pass, no problem.
    const SyncMapRead missing = readSyncMap(QFile::encodeName(dir.filePath(QStringLiteral("none"))));
    QVERIFY(missing.problem.isEmpty());
    QVERIFY(missing.map.entries.empty());
}

void SyncMapTest::refusesDamagedOrForeignContent_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = syncMapText(sampleMap());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another program's file") << QByteArray("[general]\nstatus_path = x\n");
    QTest::newRow("newer version") << QByteArray(good).replace("sync map 1", "sync map 2");
    QTest::newRow("cut short") << good.left(good.size() - 7);
    QTest::newRow("no folder") << QByteArray("velmorin sync map 1\n");
    QTest::newRow("bad number") << QByteArray(good).replace("event 7 ", "event x7 ");
    QTest::newRow("id 0") << QByteArray(good).replace("event 7 ", "event 0 ");
    QTest::newRow("id beyond an int") << QByteArray(good).replace("event 7 ", "event 4294967303 ");
    QTest::newRow("two entries for one id") << QByteArray(good).replace("event 12 ", "event 7 ");
    QTest::newRow("a slash in a name") << QByteArray(good).replace("every-second-week", "a%2Fb");
    // The pass would open, replace or remove a file of that name in the folder.
    QTest::newRow("a name of no item") << QByteArray(good).replace("every-second-week.ics", "notes.txt");
    QTest::newRow("a hidden name") << QByteArray(good).replace("every-second-week", ".every-second-week");
    QTest::newRow("a held event of id 0") << QByteArray(good).replace("held 31 ", "held 0 ");
    QTest::newRow("a held event without its print") << QByteArray(good).replace("held 31 abcdef0123456789", "held 31");
    QTest::newRow("unknown line") << good + "rename a b\n";
    QTest::newRow("binary") << QByteArray("velmorin sync map 1\n\0\xff\n", 23);
}

void SyncMapTest::refusesDamagedOrForeignContent()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sync-map"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const SyncMapRead read = readSyncMap(QFile::encodeName(path));
    QVERIFY(!read.problem.isEmpty());
    QVERIFY(read.map.entries.empty());
    QVERIFY(read.map.folder.isEmpty());
}

void SyncMapTest::newUidsArePlainAndDistinct()
{
    QSet<QByteArray> seen;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray uid = newEventUid();
        QVERIFY2(isPlainUid(uid), uid.constData());
        QVERIFY(uid.startsWith("velmorin-"));
        QCOMPARE(uid.size(), 9 + 32);
        seen.insert(uid);
    }
    QCOMPARE(seen.size(), 1000);
}

void SyncMapTest::plainUids_data()
{
    QTest::addColumn<QByteArray>("uid");
    QTest::addColumn<bool>("plain");
    QTest::newRow("ours") << QByteArray("velmorin-00ff") << true;
    QTest::newRow("all allowed") << QByteArray("Az09_.+-") << true;
    QTest::newRow("at sign") << QByteArray("abc@host") << false;
    QTest::newRow("slash") << QByteArray("a/b") << false;
    QTest::newRow("blank") << QByteArray("a b") << false;
    QTest::newRow("non-ASCII") << QByteArray("caf\xc3\xa9") << false;
    QTest::newRow("leading dot") << QByteArray(".hidden") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("too long") << QByteArray(252, 'a') << false;
}

void SyncMapTest::plainUids()
{
    QFETCH(QByteArray, uid);
    QFETCH(bool, plain);
    QCOMPARE(isPlainUid(uid), plain);
}

QTEST_GUILESS_MAIN(SyncMapTest)
#include "tst_syncmap.moc"
