// Tests of the sync map's file and of the UIDs: a map read back as written, damaged or foreign content refused, UIDs
// plain and new.
#include "sync/syncmap.h"
#include "sync/syncuid.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Exercises the sync map's file through writeSyncMap, readSyncMap and syncMapText, and UIDs
// through newEventUid and isPlainUid. The map tests start from one good map: it is written and
// read back, its text is edited into damaged rows, and it is grown to thousands of entries. The
// rows replace exact text and expect exact line numbers, so a change to that map or to the file's
// format shifts them. Tests that write a file use a temporary directory of their own, so no state
// passes between them.
class SyncMapTest : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatItWrote();
    void refusesDamagedOrForeignContent_data();
    void refusesDamagedOrForeignContent();
    void readsAMapOfManyPages();
    void newUidsArePlainAndDistinct();
    void plainUids_data();
    void plainUids();
};

namespace {

// As text the map has seven lines: the header, the folder, events 7 and 12, the item in apart, the
// held event and the acknowledgement. The line numbers expected of the damaged rows rest on this
// order.
SyncMap sampleMap()
{
    SyncMap map;
    // The blank and the byte \xff, which is not valid UTF-8, must survive the file, so the path
    // has to be kept as raw bytes.
    map.folder = "/home/ann/.calendars/velmorin \xff odd";
    map.folderStamp = {1700000000123456789, 42, 4096};
    // The print has its top bit set, so it does not fit a signed 64-bit number. The stamp's first
    // number is odd and above 2^53, so a double could not hold it exactly.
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
    // Equal texts cannot reveal a field that syncMapText itself leaves out, so some fields are
    // also compared directly below.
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
    QTest::addColumn<QString>("problem");
    // The rows edit copies, since replace() works in place. Were the searched text absent, the row
    // would hold the intact map and fail for want of a problem.
    const QByteArray good = syncMapText(sampleMap());
    const QString foreign = QStringLiteral("it is not a sync map of this program");
    const QString line3 = QStringLiteral("line 3 is damaged");
    QTest::newRow("empty") << QByteArray() << foreign;
    QTest::newRow("another program's file") << QByteArray("[general]\nstatus_path = x\n") << foreign;
    QTest::newRow("newer version") << QByteArray(good).replace("sync map 1", "sync map 2") << foreign;
    // Seven bytes less takes the final newline and the end of the acknowledgement line.
    QTest::newRow("cut short") << good.left(good.size() - 7) << foreign;
    // A file cut short is no map, whatever its lines hold.
    QTest::newRow("damaged and cut short") << QByteArray(good).replace("event 7 ", "event x7 ").chopped(1) << foreign;
    // What is absent belongs to no line, so this problem carries no line number.
    QTest::newRow("no folder") << QByteArray("velmorin sync map 1\n") << QStringLiteral("it names no folder");
    QTest::newRow("two folders") << QByteArray(good).replace("\nevent 7 ", "\nfolder /a 1 2 3\nevent 7 ") << line3;
    QTest::newRow("bad number") << QByteArray(good).replace("event 7 ", "event x7 ") << line3;
    QTest::newRow("id 0") << QByteArray(good).replace("event 7 ", "event 0 ") << line3;
    // 4294967303 is 2^32 + 7: cut to 32 bits it would pass for the valid id 7.
    QTest::newRow("id beyond an int") << QByteArray(good).replace("event 7 ", "event 4294967303 ") << line3;
    QTest::newRow("two entries for one id")
        << QByteArray(good).replace("event 12 ", "event 7 ") << QStringLiteral("line 4 is damaged");
    // The name is searched for in its percent-encoded form, as the file holds it.
    QTest::newRow("two entries for one item")
        << QByteArray(good).replace("my%20event%2C%201%20%25.ics", "velmorin-0123456789abcdef0123456789abcdef.ics")
        << QStringLiteral("line 4 is damaged");
    // The slash is written encoded, so the name must be checked after decoding.
    QTest::newRow("a slash in a name") << QByteArray(good).replace("every-second-week", "a%2Fb")
                                       << QStringLiteral("line 5 is damaged");
    // The pass would open, replace or remove a file of that name in the folder.
    QTest::newRow("a name of no item") << QByteArray(good).replace("every-second-week.ics", "notes.txt")
                                       << QStringLiteral("line 5 is damaged");
    QTest::newRow("a hidden name") << QByteArray(good).replace("every-second-week", ".every-second-week")
                                   << QStringLiteral("line 5 is damaged");
    QTest::newRow("a held event of id 0")
        << QByteArray(good).replace("held 31 ", "held 0 ") << QStringLiteral("line 6 is damaged");
    QTest::newRow("a held event without its print")
        << QByteArray(good).replace("held 31 abcdef0123456789", "held 31") << QStringLiteral("line 6 is damaged");
    QTest::newRow("unknown line") << good + "rename a b\n" << QStringLiteral("line 8 is damaged");
    // The length is given because the NUL would otherwise end the literal: 20 bytes of header line
    // and 3 of damage.
    QTest::newRow("binary") << QByteArray("velmorin sync map 1\n\0\xff\n", 23) << QStringLiteral("line 2 is damaged");
}

void SyncMapTest::refusesDamagedOrForeignContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sync-map"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const SyncMapRead read = readSyncMap(QFile::encodeName(path));
    QCOMPARE(read.problem, problem);
    // Lines before the damaged one may be good, yet none of them may reach the caller as a partial
    // map.
    QVERIFY(read.map.entries.empty());
    QVERIFY(read.map.folder.isEmpty());
}

// The map is read a few pages at a time: lines across the reads, and one longer than a read.
void SyncMapTest::readsAMapOfManyPages()
{
    SyncMap map = sampleMap();
    // These ids avoid 7, 12 and 31 of the sample. Padding to 32 digits gives distinct UIDs of 41
    // bytes, and so distinct item names.
    for (int id = 100; id < 3100; ++id) {
        const QByteArray uid = "velmorin-" + QByteArray::number(id).rightJustified(32, '0');
        map.entries.push_back({id, uid, uid + ".ics", quint64(id), {id, 2, 3}, false});
    }
    // This makes a UID of 20022 bytes.
    map.entries[1500].uid = "https://phone.example/" + QByteArray(20000, 'x');
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sync-map")));
    QString error;
    QVERIFY2(writeSyncMap(path, map, &error), qPrintable(error));
    const SyncMapRead read = readSyncMap(path);
    QCOMPARE(read.problem, QString());
    QCOMPARE(syncMapText(read.map), syncMapText(map));

    // Damage far into the file is found on its line: a repeated id, then a repeated item name.
    SyncMap damaged = map;
    damaged.entries[2900].id = damaged.entries[2600].id;
    QVERIFY2(writeSyncMap(path, damaged, &error), qPrintable(error));
    QCOMPARE(readSyncMap(path).problem, QStringLiteral("line 2903 is damaged"));
    // Starts again from the good map, or the repeated id would still be there beside the repeated
    // name.
    damaged = map;
    damaged.entries[2000].fileName = damaged.entries[1500].fileName;
    QVERIFY2(writeSyncMap(path, damaged, &error), qPrintable(error));
    QCOMPARE(readSyncMap(path).problem, QStringLiteral("line 2003 is damaged"));
}

void SyncMapTest::newUidsArePlainAndDistinct()
{
    QSet<QByteArray> seen;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray uid = newEventUid();
        QVERIFY2(isPlainUid(uid), uid.constData());
        QVERIFY(uid.startsWith("velmorin-"));
        // The prefix "velmorin-" has 9 characters, and 32 follow it.
        QCOMPARE(uid.size(), 9 + 32);
        seen.insert(uid);
    }
    // A set drops repeats, so fewer than 1000 would mean that a UID came twice.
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
    // With ".ics" added, 252 characters make a file name of 256 bytes, one more than the usual
    // limit of 255.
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
