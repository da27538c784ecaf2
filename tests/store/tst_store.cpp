// Tests of the object store against real GDBM files: layout, ids, the free list, scans, paths.
#include "storefixture.h"

#include "store/diagnostics.h"
#include "store/store.h"
#include "store/transaction.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <gdbm.h>

#include <cerrno>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using Records = QMap<QByteArray, QByteArray>;

namespace {

// Follows links and keeps the set-id and sticky bits along with the usual nine. A failed stat
// gives -1, which equals no mode, so a missing file fails the comparison.
int permissions(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Changes into a directory and back again, so that a failing check cannot leave the test
// process elsewhere.
class WorkingDirectory
{
public:
    // The old directory is read in the initializer, before the body changes it; the other way
    // round there would be nothing to go back to.
    explicit WorkingDirectory(const QString &path) : previous_(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingDirectory() { QDir::setCurrent(previous_); }
    // A copy would change the directory a second time when it is destroyed, so copying is ruled
    // out.
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    QString previous_;
};

} // namespace

// The store keeps its directory and open file for the whole process, so init and cleanup reset it
// around each test. Tests act through RawRecord and the db functions, then read the GDBM file with
// rawRecords or fileBytes, past the store. Most also capture the diagnostics, since silence on
// success is part of what is checked.
class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstSaveWritesThreeRecords();
    void idsAreReusedOldestFirst_data();
    void idsAreReusedOldestFirst();
    void modifiedObjectIsReplacedInPlace();
    void unmodifiedStoredObjectIsNotWritten();
    void conditionalWritesSeeOtherWriters_data();
    void conditionalWritesSeeOtherWriters();
    void deleteOfAnUnstoredObjectDoesNothing();
    void deleteOfAMissingRecordFreesNoIdTwice_data();
    void deleteOfAMissingRecordFreesNoIdTwice();
    void writeThroughAnOpenReaderFails();
    void batchSavesAsSingleSavesDo_data();
    void batchSavesAsSingleSavesDo();
    void batchIntoAForeignFileWritesNothing();
    void hardLinkedFileIsToldOfOnce();
    void transactionLandsOnlyOnCommit_data();
    void transactionLandsOnlyOnCommit();

    void fetchGivesTheValueOrReportsItsAbsence();
    void fetchIntoReusesTheBuffer();
    void nextKeyVisitsEveryObjectOnce();
    void nextKeyOnlyBookkeeping_data();
    void nextKeyOnlyBookkeeping();

    void fileName_data();
    void fileName();
    void directoryIsSetOnce();
    void emptyDirectoryMeansWorkingDirectory();
    void createMakesDirectoriesAndFile();
    void createOfAnExistingFile();
    void directoryWalkFailures_data();
    void directoryWalkFailures();
    void drivePrefixIsNoComponent_data();
    void drivePrefixIsNoComponent();
    void openPreconditions_data();
    void openPreconditions();

    void errorLine_data();
    void errorLine();
    void showBookkeeping();

private:
    // init only names this directory and does not make it. Tests rely on that when they check that
    // an operation opened nothing.
    QString dataDirectory() const { return dir_->path() + QStringLiteral("/data"); }
    QString eventFile() const { return dataDirectory() + QStringLiteral("/Event.gdbm"); }
    // Saves count new notes, whose bytes are "note <n>"; the keys given are 1..count.
    void saveNotes(int count);

    std::unique_ptr<QTemporaryDir> dir_;
    // The mask found at the start, given back in cleanupTestCase.
    mode_t umask_ = 0;
};

void TestStore::initTestCase()
{
    // Modes are checked exactly, so the usual mask is pinned.
    umask_ = ::umask(022);
}

void TestStore::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The reset has to come first: the directory can be set only once, and a second dbSetDirectory
    // returns -1.
    dbResetForTests();
    QCOMPARE(dbSetDirectory(dataDirectory()), 0);
}

void TestStore::cleanup()
{
    // The store is reset while its directory still exists; after that the QTemporaryDir deletes
    // the directory with its contents.
    dbResetForTests();
    dir_.reset();
}

void TestStore::cleanupTestCase()
{
    ::umask(umask_);
}

// Needs a store without records, as the keys are compared with 1 to count. A failing check returns
// from this helper only; the calling test runs on but is marked as failed.
void TestStore::saveNotes(int count)
{
    for (int n = 1; n <= count; ++n) {
        RawRecord note("note " + QByteArray::number(n));
        QCOMPARE(note.save(), 0);
        QCOMPARE(note.key(), n);
    }
}

void TestStore::firstSaveWritesThreeRecords()
{
    DiagnosticCapture capture;
    RawRecord note("hello");
    QCOMPARE(note.save(), 0);
    QCOMPARE(note.key(), 1);
    // A save does not clear the modified mark.
    QVERIFY(note.isModified());

    // The byte orders differ: id 1 is 00000001 as the highest id, high byte first, but 01000000 as
    // a record key, low byte first. The free list is stored even while it is empty.
    const Records expected{
        {freeListKey(), QByteArray()},
        {maxUsedKey(), QByteArray::fromHex("00000001")},
        {QByteArray::fromHex("01000000"), QByteArrayLiteral("hello")},
    };
    QCOMPARE(rawRecords(eventFile()), expected);
    QCOMPARE(capture.text(), QByteArray());
}

// Each row saves notes 1 to saved, deletes the listed ids in that order and then saves one new
// note for each entry of newKeys. The free list is a row of four-byte ids, high byte first.
void TestStore::idsAreReusedOldestFirst_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<QByteArray>("freeListAfterDelete");
    QTest::addColumn<QList<int>>("newKeys");
    QTest::addColumn<QByteArray>("freeListAtEnd");
    QTest::addColumn<int>("maxUsedAtEnd");

    QTest::newRow("second object") << 1 << QList<int>{} << QByteArray() << QList<int>{2} << QByteArray() << 2;
    // The first new note takes id 1 from the free list. That empties the list, so the next one
    // gets the highest id plus one, 2 + 1 = 3.
    QTest::newRow("deleted 1 comes back")
        << 2 << QList<int>{1} << QByteArray::fromHex("00000001") << QList<int>{1, 3} << QByteArray() << 3;
    // Deleting the highest id does not lower the record of it: that stays 2, and id 2 returns by
    // way of the free list.
    QTest::newRow("highest id comes back")
        << 2 << QList<int>{2} << QByteArray::fromHex("00000002") << QList<int>{2} << QByteArray() << 2;
    // Id 3 was deleted before id 1 and so comes back before it, although 1 is smaller. With the
    // list used up, the third note gets 4.
    QTest::newRow("deleted 3 then 1") << 3 << QList<int>{3, 1} << QByteArray::fromHex("0000000300000001")
                                      << QList<int>{3, 1, 4} << QByteArray() << 4;
    // Taking id 2 drops the first four bytes of twelve. Ids 3 and 1 remain in their order, and the
    // highest id stays 3.
    QTest::newRow("free list partly used")
        << 3 << QList<int>{2, 3, 1} << QByteArray::fromHex("000000020000000300000001") << QList<int>{2}
        << QByteArray::fromHex("0000000300000001") << 3;
}

void TestStore::idsAreReusedOldestFirst()
{
    QFETCH(int, saved);
    QFETCH(QList<int>, deleted);
    QFETCH(QByteArray, freeListAfterDelete);
    QFETCH(QList<int>, newKeys);
    QFETCH(QByteArray, freeListAtEnd);
    QFETCH(int, maxUsedAtEnd);

    DiagnosticCapture capture;
    saveNotes(saved);
    for (int id : deleted) {
        // Empty bytes are enough here, as dbDelete goes by the key and does not compare contents
        // the way dbDeleteIfUnchanged does.
        RawRecord stored(id, QByteArray());
        QCOMPARE(dbDelete(stored), 0);
        // A deleted object loses its key, so it no longer refers to an id that may soon belong to
        // another record.
        QCOMPARE(stored.key(), 0);
        QVERIFY(!rawRecords(eventFile()).contains(idKeyBytes(static_cast<quint8>(id))));
    }
    QCOMPARE(rawRecords(eventFile()).value(freeListKey()), freeListAfterDelete);
    // The deletes leave the highest id at the number of notes saved.
    QCOMPARE(rawRecords(eventFile()).value(maxUsedKey()), bigEndian(saved));

    // The order matters: each save takes the front of the free list that the one before it left.
    for (int expectedKey : newKeys) {
        RawRecord note("new " + QByteArray::number(expectedKey));
        QCOMPARE(note.save(), 0);
        QCOMPARE(note.key(), expectedKey);
        QCOMPARE(rawRecords(eventFile()).value(idKeyBytes(static_cast<quint8>(expectedKey))), note.bytes());
    }
    const Records records = rawRecords(eventFile());
    QCOMPARE(records.value(freeListKey()), freeListAtEnd);
    QCOMPARE(records.value(maxUsedKey()), bigEndian(maxUsedAtEnd));
    QCOMPARE(capture.text(), QByteArray());
}

void TestStore::modifiedObjectIsReplacedInPlace()
{
    saveNotes(2);
    const Records before = rawRecords(eventFile());

    // Built with key and bytes, the object counts as read from the file and unmodified; setBytes
    // then marks it, without which save would write nothing.
    RawRecord loaded(1, QByteArrayLiteral("note 1"));
    loaded.setBytes(QByteArrayLiteral("changed"));
    QCOMPARE(loaded.save(), 0);
    QCOMPARE(loaded.key(), 1);

    // Apart from the one value all records must be equal, the two bookkeeping records included: a
    // replacement takes no id.
    Records expected = before;
    expected[idKeyBytes(1)] = QByteArrayLiteral("changed");
    QCOMPARE(rawRecords(eventFile()), expected);
}

void TestStore::conditionalWritesSeeOtherWriters_data()
{
    QTest::addColumn<QString>("outside");
    QTest::addColumn<bool>("replace");

    // Two actions times four outside events make eight rows, named like "replace after changed".
    for (const bool replace : {true, false}) {
        const char *action = replace ? "replace" : "delete";
        for (const char *outside : {"nothing", "changed", "deleted", "deleted and id reused"})
            QTest::addRow("%s after %s", action, outside) << QString::fromLatin1(outside) << replace;
    }
}

// Record 1 as read ("note 1"), then something done to it by another writer, then a change or a
// delete of what was read: only over the record as read does anything get written.
void TestStore::conditionalWritesSeeOtherWriters()
{
    QFETCH(QString, outside);
    QFETCH(bool, replace);

    saveNotes(2);
    const RawRecord shown(1, QByteArrayLiteral("note 1"));
    if (outside == QLatin1String("changed") || outside == QLatin1String("deleted")) {
        // A plain GDBM handle plays the other program. It is released at the end of this block,
        // before the store has to open the file for writing.
        GdbmHandle other = openGdbm(eventFile(), GDBM_WRITER);
        QVERIFY(other);
        const QByteArray changed = QByteArrayLiteral("changed outside");
        const int done = outside == QLatin1String("changed")
                             ? gdbm_store(other.get(), gdbmDatum(idKeyBytes(1)), gdbmDatum(changed), GDBM_REPLACE)
                             : gdbm_delete(other.get(), gdbmDatum(idKeyBytes(1)));
        QCOMPARE(done, 0);
    } else if (outside != QLatin1String("nothing")) {
        // The other writer deletes the event and saves a new one, which gets the freed id.
        RawRecord deleted(1, QByteArrayLiteral("note 1"));
        QCOMPARE(dbDelete(deleted), 0);
        RawRecord tenant("new tenant");
        QCOMPARE(tenant.save(), 0);
        // The new record stands under the very id that was read. A check that only asks whether id
        // 1 exists would overwrite or delete the tenant.
        QCOMPARE(tenant.key(), 1);
    }
    // Taken after the outside change, so a refused write has to leave the other writer's result as
    // it is.
    const Records before = rawRecords(eventFile());

    DiagnosticCapture capture;
    RawRecord written("edited");
    RawRecord gone = shown;
    // dbReplace writes only if the file still holds what shown holds. dbDeleteIfUnchanged makes
    // the same comparison with the object it is to delete.
    const int result = replace ? dbReplace(written, shown, written.bytes()) : dbDeleteIfUnchanged(gone);
    // A conflict is reported by the result alone, without a diagnostic line.
    QCOMPARE(capture.text(), QByteArray());
    // After a refusal the new object has no key and the one to delete keeps its key 1. The object
    // that the row does not use still has its initial key, so both checks hold for either action.
    if (outside != QLatin1String("nothing")) {
        QCOMPARE(result, DbChangedElsewhere);
        QCOMPARE(rawRecords(eventFile()), before);
        QCOMPARE(written.key(), 0);
        QCOMPARE(gone.key(), 1);
        return;
    }
    QCOMPARE(result, 0);
    Records expected = before;
    if (replace) {
        // In place: the same id, and the free list and the highest id as they were.
        QCOMPARE(written.key(), 1);
        expected[idKeyBytes(1)] = QByteArrayLiteral("edited");
        // What was written is now what the object knows: a second change goes through.
        RawRecord again("edited again");
        QCOMPARE(dbReplace(again, written, again.bytes()), 0);
        expected[idKeyBytes(1)] = QByteArrayLiteral("edited again");
    } else {
        QCOMPARE(gone.key(), 0);
        expected.remove(idKeyBytes(1));
        // Nothing had been deleted before in this row, so the free list goes from empty to the
        // single id 1.
        expected[freeListKey()] = bigEndian(1);
    }
    QCOMPARE(rawRecords(eventFile()), expected);
}

void TestStore::unmodifiedStoredObjectIsNotWritten()
{
    DiagnosticCapture capture;
    // Id 5 was never stored, yet the save succeeds: an object with a key and no change is done
    // before the file is looked at.
    RawRecord loaded(5, QByteArrayLiteral("as loaded"));
    QCOMPARE(loaded.save(), 0);
    QCOMPARE(loaded.key(), 5);
    // Not even the directory is made: nothing was opened.
    QVERIFY(!QFileInfo::exists(dataDirectory()));
    QCOMPARE(capture.text(), QByteArray());
}

void TestStore::deleteOfAnUnstoredObjectDoesNothing()
{
    DiagnosticCapture capture;
    RawRecord fresh("never saved");
    // Key 0 means not stored. Deleting such an object counts as success, unlike the delete of a
    // key whose record is missing, which gives -1.
    QCOMPARE(dbDelete(fresh), 0);
    QCOMPARE(fresh.key(), 0);
    QVERIFY(!QFileInfo::exists(dataDirectory()));
    QCOMPARE(capture.text(), QByteArray());
}

void TestStore::deleteOfAMissingRecordFreesNoIdTwice_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("freeList");

    // A second copy of a deleted object, as the reminder list holds them.
    QTest::newRow("id deleted before") << 1 << QByteArray::fromHex("00000001");
    // Id 7 lies above the highest id, 2. Put on the free list, it would be handed out now and once
    // more when counting up reaches 7.
    QTest::newRow("id never handed out") << 7 << QByteArray::fromHex("00000001");
}

void TestStore::deleteOfAMissingRecordFreesNoIdTwice()
{
    QFETCH(int, id);
    QFETCH(QByteArray, freeList);

    saveNotes(2);
    RawRecord first(1, QByteArrayLiteral("note 1"));
    QCOMPARE(dbDelete(first), 0);

    DiagnosticCapture capture;
    RawRecord missing(id, QByteArray());
    QCOMPARE(dbDelete(missing), -1);
    // The key is cleared although the delete failed, as no record stands behind it.
    QCOMPARE(missing.key(), 0);
    QVERIFY2(capture.text().startsWith("dbDelete:Item not found\n"), capture.text().constData());
    QCOMPARE(rawRecords(eventFile()).value(freeListKey()), freeList);

    // Were the id free twice, the second new object would overwrite the first.
    RawRecord a("a");
    RawRecord b("b");
    QCOMPARE(a.save(), 0);
    QCOMPARE(b.save(), 0);
    // The first save takes the freed id 1 and the second, with the list empty, gets 2 + 1 = 3.
    // Note 2 is not touched.
    QCOMPARE(a.key(), 1);
    QCOMPARE(b.key(), 3);
    const Records records = rawRecords(eventFile());
    QCOMPARE(records.value(idKeyBytes(1)), QByteArrayLiteral("a"));
    QCOMPARE(records.value(idKeyBytes(2)), QByteArrayLiteral("note 2"));
    QCOMPARE(records.value(idKeyBytes(3)), QByteArrayLiteral("b"));
}

void TestStore::writeThroughAnOpenReaderFails()
{
    saveNotes(1);
    const QByteArray before = fileBytes(eventFile());

    // The test leaves a reader open on purpose: the save uses the file that is open already
    // instead of opening it again for writing. A result of 1 means opened, 0 means failed.
    QCOMPARE(dbOpen(QStringLiteral("Event"), DbReader), 1);
    DiagnosticCapture capture;
    RawRecord note("through a reader");
    QCOMPARE(note.save(), -1);
    // The save fails in two steps, each with its own line: first the new highest id can't be
    // written, then the record itself.
    QVERIFY2(capture.text().startsWith("Writing MAX_USED_KEY:Reader can't store\n"), capture.text().constData());
    QVERIFY2(capture.text().contains("\ndbSave:Reader can't store\n"), capture.text().constData());
    QCOMPARE(capture.text().count('\n'), 2);
    // Id 2 could not be reserved, so the object must not claim it.
    QCOMPARE(note.key(), 0);
    QCOMPARE(fileBytes(eventFile()), before);

    // dbSave closed the reader; now the save goes through.
    QCOMPARE(note.save(), 0);
    // The failed try used up no id: the highest id in the file was still 1, so the next one is 2
    // again.
    QCOMPARE(note.key(), 2);
    QCOMPARE(rawRecords(eventFile()).value(idKeyBytes(2)), QByteArrayLiteral("through a reader"));
    QCOMPARE(rawRecords(eventFile()).value(maxUsedKey()), bigEndian(2));
}

void TestStore::batchSavesAsSingleSavesDo_data()
{
    // Bookkeeping records that are written over the sound ones before the saves; an empty map
    // leaves the file as it is.
    QTest::addColumn<Records>("damage");

    QTest::newRow("sound bookkeeping") << Records{};
    // Ids 1 and 3 are stored: lying bookkeeping must not hand them out again.
    QTest::newRow("free list names stored ids") << Records{{freeListKey(), bigEndian(3) + bigEndian(2) + bigEndian(1)}};
    // The free list still offers id 2. Once that is taken, plain counting on from 0 would give 1,
    // which is stored.
    QTest::newRow("highest id below the stored ones") << Records{{maxUsedKey(), bigEndian(0)}};
}

// Three notes, the second deleted; then a batch of two new notes, a change of note 3 and
// note 1 as read (not modified): the file ends as with four single saves.
void TestStore::batchSavesAsSingleSavesDo()
{
    QFETCH(Records, damage);

    // Run once for each way of saving, each time in a directory of its own, so both start from the
    // same records. The GDBM handle closes when the lambda returns, which lets the store write
    // afterwards.
    const auto prepare = [&](const QString &directory) {
        dbResetForTests();
        dbSetDirectory(directory);
        saveNotes(3);
        RawRecord second(2, QByteArrayLiteral("note 2"));
        QCOMPARE(dbDelete(second), 0);
        GdbmHandle file = openGdbm(dbFileName(QStringLiteral("Event")), GDBM_WRITER);
        QVERIFY(file);
        for (auto it = damage.cbegin(); it != damage.cend(); ++it)
            QCOMPARE(gdbm_store(file.get(), gdbmDatum(it.key()), gdbmDatum(it.value()), GDBM_REPLACE), 0);
    };
    // The same four objects for both runs: first is as read, third is changed in the constructor,
    // and a and b are new.
    struct Objects
    {
        RawRecord first{1, QByteArrayLiteral("note 1")};
        RawRecord third{3, QByteArrayLiteral("note 3")};
        RawRecord a{QByteArrayLiteral("new a")};
        RawRecord b{QByteArrayLiteral("new b")};
        Objects() { third.setBytes(QByteArrayLiteral("note 3, changed")); }
    };

    const QString singly = dir_->filePath(QStringLiteral("singly"));
    prepare(singly);
    Objects one;
    // The order is that of the batch below, because ids are given out in the order of saving.
    for (RawRecord *object : {&one.a, &one.third, &one.first, &one.b})
        QCOMPARE(object->save(), 0);
    const Records expected = rawRecords(dbFileName(QStringLiteral("Event")));

    prepare(dir_->filePath(QStringLiteral("batch")));
    Objects all;
    DiagnosticCapture capture;
    int saved = -1;
    QCOMPARE(dbSaveBatch({{&all.a, all.a.bytes()},
                          {&all.third, all.third.bytes()},
                          {&all.first, all.first.bytes()},
                          {&all.b, all.b.bytes()}},
                         &saved),
             0);
    // The count covers the unmodified first object too, though there was nothing to write for it.
    QCOMPARE(saved, 4);
    QCOMPARE(capture.text(), QByteArray());
    QCOMPARE(rawRecords(dbFileName(QStringLiteral("Event"))), expected);
    QCOMPARE((QList<int>{all.a.key(), all.b.key(), all.third.key()}), (QList<int>{one.a.key(), one.b.key(), 3}));
    // Comparing with the single saves would miss a mistake common to both ways, so the new ids are
    // also checked against the stored ones and each other.
    QVERIFY(all.a.key() != 1 && all.a.key() != 3 && all.b.key() != all.a.key());
    // What the batch wrote is what the objects know: a change of one goes through.
    RawRecord again(QByteArrayLiteral("a, changed"));
    QCOMPARE(dbReplace(again, all.a, again.bytes()), 0);
}

void TestStore::batchIntoAForeignFileWritesNothing()
{
    QVERIFY(QDir().mkpath(dataDirectory()));
    QVERIFY(writeFileBytes(eventFile(), QByteArrayLiteral("not an event file\n")));
    RawRecord a(QByteArrayLiteral("a"));
    DiagnosticCapture capture;
    int saved = -1;
    QCOMPARE(dbSaveBatch({{&a, a.bytes()}}, &saved), -1);
    // saved started at -1, so this shows that the count is set on failure too.
    QCOMPARE(saved, 0);
    QCOMPARE(a.key(), 0);
    QVERIFY(!capture.text().isEmpty());
    QCOMPARE(fileBytes(eventFile()), QByteArrayLiteral("not an event file\n"));
}

// A save replaces the file under its own name only; the other names keep what it held. Said once
// in a run, however often the user links the file again.
void TestStore::hardLinkedFileIsToldOfOnce()
{
    saveNotes(1);
    dbClose();
    const QString other = dir_->path() + QStringLiteral("/other.gdbm");
    DiagnosticCapture capture;
    // In both rounds the file is linked anew before the save, since the save before it has parted
    // the two names. The first remove finds nothing, and its result is not looked at.
    for (int n = 2; n <= 3; ++n) {
        QFile::remove(other);
        // The system's link call makes a hard link; QFile::link would make a symbolic one.
        QCOMPARE(::link(QFile::encodeName(eventFile()).constData(), QFile::encodeName(other).constData()), 0);
        RawRecord note("note " + QByteArray::number(n));
        QCOMPARE(note.save(), 0);
    }
    const QByteArray told = "velmorin: " + QFile::encodeName(eventFile()) +
                            " has other hard links; a save replaces the file under this name, and the other names "
                            "keep it as it was\n";
    QCOMPARE(capture.text(), told);
    // This file holds three notes and two bookkeeping records. The other name was linked before
    // note 3 was saved and keeps two notes and two bookkeeping records.
    QCOMPARE(rawRecords(eventFile()).size(), 5);
    QCOMPARE(rawRecords(other).size(), 4);
}

void TestStore::transactionLandsOnlyOnCommit_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("abandoned") << false;
}

// Chunks written one after another into one transaction: the file shows none of them until the
// commit, and all of them after it; an abandoned one leaves the file and the objects as they were.
void TestStore::transactionLandsOnlyOnCommit()
{
    QFETCH(bool, commit);
    saveNotes(2);
    dbClose();
    const QByteArray before = snapshot(eventFile());
    RawRecord a(QByteArrayLiteral("new a"));
    RawRecord b(QByteArrayLiteral("new b"));
    // The value is taken without a check, which holds because saveNotes has just stored id 2.
    RawRecord second(2, *dbFetch(QStringLiteral("Event"), 2));
    dbClose();
    // Copied before the change below: the abandoned row needs the record as read for its
    // dbReplace.
    const RawRecord secondAsRead = second;
    second.setBytes(QByteArrayLiteral("note 2, changed"));
    {
        // The block sets the lifetime of the transaction: leaving it without a commit abandons
        // what was saved.
        DbTransaction batch(QStringLiteral("Event"));
        QVERIFY(batch.isOpen());
        QCOMPARE(batch.save({{&a, a.bytes()}}), 0);
        // The second chunk builds on the first, although the file shows neither: a has taken id 3,
        // so b gets 4.
        QCOMPARE(batch.save({{&second, second.bytes()}, {&b, b.bytes()}}), 0);
        QCOMPARE(a.key(), 3);
        QCOMPARE(b.key(), 4);
        // What another process sees meanwhile: the file as it was, and one temporary beside it.
        QCOMPARE(snapshot(eventFile()), before);
        QCOMPARE(QDir(dataDirectory()).entryList({QStringLiteral("Event.gdbm.new-*")}).size(), 1);
        if (commit)
            QCOMPARE(batch.commit(), 0);
    }
    QCOMPARE(QDir(dataDirectory()).entryList({QStringLiteral("Event.gdbm.new-*")}), QStringList());
    const Records records = rawRecords(eventFile());
    if (!commit) {
        QCOMPARE(snapshot(eventFile()), before);
        // The keys given out inside the transaction are taken back, as no record in the file
        // belongs to them.
        QCOMPARE(a.key(), 0);
        QCOMPARE(b.key(), 0);
        // The changed object still knows the record the file holds: a change of it goes through.
        QCOMPARE(dbReplace(second, secondAsRead, second.bytes()), 0);
        return;
    }
    QCOMPARE(records.value(idKeyBytes(3)), QByteArrayLiteral("new a"));
    QCOMPARE(records.value(idKeyBytes(4)), QByteArrayLiteral("new b"));
    QCOMPARE(records.value(idKeyBytes(2)), QByteArrayLiteral("note 2, changed"));
    QCOMPARE(records.value(maxUsedKey()), bigEndian(4));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(eventFile()).constData(), &info), 0);
    // The committed file stands in the place of the old one and must be closed to others just as
    // before.
    QCOMPARE(info.st_mode & 0777, 0600u);
}

void TestStore::fetchGivesTheValueOrReportsItsAbsence()
{
    saveNotes(2);
    DiagnosticCapture capture;
    const std::optional<QByteArray> found = dbFetch(QStringLiteral("Event"), 2);
    QVERIFY(found.has_value());
    QCOMPARE(*found, QByteArrayLiteral("note 2"));
    QCOMPARE(capture.text(), QByteArray());

    // Id 3 is one past the last note: no value comes back, and one line says so.
    QVERIFY(!dbFetch(QStringLiteral("Event"), 3).has_value());
    QCOMPARE(capture.text(), QByteArrayLiteral("Could not find record\n"));
    dbClose();
}

// The scans fetch every record into one buffer: each record replaces the last one whole,
// whether longer, shorter or empty, and a missing one leaves it as it was.
void TestStore::fetchIntoReusesTheBuffer()
{
    saveNotes(10);
    // The braces are needed: with round brackets in their place this line would declare a
    // function.
    RawRecord empty(QByteArray{});
    QCOMPARE(empty.save(), 0);
    DiagnosticCapture capture;
    QByteArray value;
    QVERIFY(dbFetchInto(QStringLiteral("Event"), 10, value));
    QCOMPARE(value, QByteArrayLiteral("note 10"));
    QVERIFY(dbFetchInto(QStringLiteral("Event"), 2, value));
    // One byte shorter than the value before: a buffer that was not cut to length would read "note
    // 20".
    QCOMPARE(value, QByteArrayLiteral("note 2"));
    // A stored record without bytes counts as found; only the result tells it from a missing one.
    QVERIFY(dbFetchInto(QStringLiteral("Event"), empty.key(), value));
    QVERIFY(value.isEmpty());
    QCOMPARE(capture.text(), QByteArray());

    QVERIFY(dbFetchInto(QStringLiteral("Event"), 3, value));
    // After a miss the buffer still holds note 3, so a caller must go by the result and not by the
    // buffer.
    QVERIFY(!dbFetchInto(QStringLiteral("Event"), 99, value));
    QCOMPARE(value, QByteArrayLiteral("note 3"));
    QCOMPARE(capture.text(), QByteArrayLiteral("Could not find record\n"));
    dbClose();
}

void TestStore::nextKeyVisitsEveryObjectOnce()
{
    saveNotes(5);
    RawRecord second(2, QByteArray());
    RawRecord fourth(4, QByteArray());
    QCOMPARE(dbDelete(second), 0);
    QCOMPARE(dbDelete(fourth), 0);

    QCOMPARE(dbOpen(QStringLiteral("Event"), DbReader), 1);
    std::multiset<int> visited;
    // The walk starts from 0 and ends at 0; in between, each id is the way to the next. The
    // bookkeeping records lie in the same file and must be passed over.
    for (int id = dbNextKey(QStringLiteral("Event"), 0); id != 0; id = dbNextKey(QStringLiteral("Event"), id)) {
        visited.insert(id);
        // Five notes less two deleted leave three. The limit also ends the loop if the walk should
        // go round in circles.
        QVERIFY(visited.size() <= 3);
    }
    dbClose();
    // A multiset keeps repeats, so an id visited twice fails here, where a set would hide it.
    QCOMPARE(visited, (std::multiset<int>{1, 3, 5}));
}

void TestStore::nextKeyOnlyBookkeeping_data()
{
    QTest::addColumn<bool>("saveAndDelete");
    QTest::newRow("only the bookkeeping records") << true;
    QTest::newRow("new file without records") << false;
}

void TestStore::nextKeyOnlyBookkeeping()
{
    QFETCH(bool, saveAndDelete);
    // dbCreate gives 1 when it made the file, 0 when the file was there already and -1 on failure.
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    if (saveAndDelete) {
        saveNotes(1);
        RawRecord first(1, QByteArray());
        QCOMPARE(dbDelete(first), 0);
        // With the only note deleted, the free list and the highest id remain, and neither may be
        // taken for an object.
        QCOMPARE(rawRecords(eventFile()).size(), 2);
    } else {
        QCOMPARE(rawRecords(eventFile()).size(), 0);
    }
    QCOMPARE(dbNextKey(QStringLiteral("Event"), 0), 0);
    dbClose();
}

void TestStore::fileName_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("fileName");

    // A null and an empty directory mean the same: the bare file name, without a slash in front
    // that would point to the root.
    QTest::newRow("no directory") << QString() << QStringLiteral("Event.gdbm");
    QTest::newRow("empty directory") << QStringLiteral("") << QStringLiteral("Event.gdbm");
    QTest::newRow("home") << QStringLiteral("/home/ann/.velmorin") << QStringLiteral("/home/ann/.velmorin/Event.gdbm");
    QTest::newRow("empty HOME") << QStringLiteral("/.velmorin") << QStringLiteral("/.velmorin/Event.gdbm");
    QTest::newRow("HOME with a slash") << QStringLiteral("/home/ann//.velmorin")
                                       << QStringLiteral("/home/ann//.velmorin/Event.gdbm");
}

void TestStore::fileName()
{
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    dbResetForTests();
    QCOMPARE(dbSetDirectory(directory), 0);
    QCOMPARE(dbFileName(QStringLiteral("Event")), fileName);
}

void TestStore::directoryIsSetOnce()
{
    // init has set the directory already, so another path and even an empty one are refused, and
    // the first stays in force.
    QCOMPARE(dbSetDirectory(dir_->path() + QStringLiteral("/other")), -1);
    QCOMPARE(dbSetDirectory(QString()), -1);
    QCOMPARE(dbFileName(QStringLiteral("Event")), eventFile());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QVERIFY(QFileInfo::exists(eventFile()));
    QVERIFY(!QFileInfo::exists(dir_->path() + QStringLiteral("/other")));
}

void TestStore::emptyDirectoryMeansWorkingDirectory()
{
    dbResetForTests();
    // An empty directory counts as set. Without this call, dbOpen would report that the directory
    // name is not set.
    QCOMPARE(dbSetDirectory(QString()), 0);
    // Returns to the old directory at the end of the test, before cleanup deletes the one it
    // stands in.
    WorkingDirectory here(dir_->path());
    DiagnosticCapture capture;

    // There is nothing to make, and nothing to complain about.
    QCOMPARE(dbMakeDirectory(), -1);
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    RawRecord note("in the working directory");
    QCOMPARE(note.save(), 0);
    QCOMPARE(note.key(), 1);
    QCOMPARE(capture.text(), QByteArray());

    const QString path = dir_->path() + QStringLiteral("/Event.gdbm");
    QCOMPARE(rawRecords(path).value(idKeyBytes(1)), QByteArrayLiteral("in the working directory"));
    // The file is the only entry, so no directory was made on the way.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Event.gdbm")});
}

void TestStore::createMakesDirectoriesAndFile()
{
    dbResetForTests();
    // This component gets mode 0700, which differs from the 0755 of newly made ones, so a changed
    // mode would be noticed.
    const QString top = dir_->path() + QStringLiteral("/a");
    QVERIFY(QDir().mkdir(top));
    QVERIFY(QFile::setPermissions(top, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString directory = top + QStringLiteral("/b/c");
    QCOMPARE(dbSetDirectory(directory), 0);

    DiagnosticCapture capture;
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QCOMPARE(capture.text(), QByteArray());
    // An existing component is left as it is.
    QCOMPARE(permissions(top), 0700);
    QCOMPARE(permissions(top + QStringLiteral("/b")), 0755);
    QCOMPARE(permissions(directory), 0755);
    QCOMPARE(permissions(directory + QStringLiteral("/Event.gdbm")), 0600);
    bool ok = false;
    // An unreadable file would give no records either; ok tells it from a sound file that is
    // empty.
    QCOMPARE(rawRecords(directory + QStringLiteral("/Event.gdbm"), &ok).size(), 0);
    QVERIFY(ok);
}

void TestStore::createOfAnExistingFile()
{
    saveNotes(2);
    const QByteArray before = fileBytes(eventFile());
    // The result 0 stands for a file that was there already, and its bytes must not change.
    QCOMPARE(dbCreate(QStringLiteral("Event")), 0);
    QCOMPARE(fileBytes(eventFile()), before);
}

void TestStore::directoryWalkFailures_data()
{
    QTest::addColumn<QString>("below");
    QTest::addColumn<QString>("failingPrefix");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("component is a file") << QStringLiteral("plain/data") << QStringLiteral("plain")
                                         << QByteArrayLiteral("file %s exists and is not a directory:");
    // The proc file system lets nobody make directories in it, root included, so this row fails
    // whoever runs the tests.
    QTest::newRow("component cannot be made")
        << QStringLiteral("/proc/velmorin-test/data") << QStringLiteral("/proc/velmorin-test")
        << QByteArrayLiteral("mkdir failed for %s:");
}

void TestStore::directoryWalkFailures()
{
    QFETCH(QString, below);
    QFETCH(QString, failingPrefix);
    QFETCH(QByteArray, message);

    QFile plain(dir_->path() + QStringLiteral("/plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a directory");
    plain.close();

    // An absolute path in below is used as it is; a relative one is put under the temporary
    // directory.
    const QString base = below.startsWith(QLatin1Char('/')) ? QString() : dir_->path() + QLatin1Char('/');
    const QString prefix = base + failingPrefix;
    // The message must name the component where the walk stopped, not the whole path: for
    // plain/data that is the path ending in plain.
    const QByteArray expected = message.replace("%s", QFile::encodeName(prefix));
    dbResetForTests();
    QCOMPARE(dbSetDirectory(base + below), 0);

    {
        DiagnosticCapture capture;
        QCOMPARE(dbMakeDirectory(), -1);
        QVERIFY2(capture.text().startsWith(expected), capture.text().constData());
        QCOMPARE(capture.text().count('\n'), 1);
    }
    {
        DiagnosticCapture capture;
        // Opening with DbWrCreat walks the directories first, so the same line comes before any
        // word from GDBM.
        QCOMPARE(dbOpen(QStringLiteral("Event"), DbWrCreat), 0);
        QVERIFY2(capture.text().startsWith(expected), capture.text().constData());
    }
    {
        DiagnosticCapture capture;
        QCOMPARE(dbCreate(QStringLiteral("Event")), -1);
        RawRecord note("nowhere to go");
        QCOMPARE(note.save(), -1);
        // No id may stay with an object that was not stored.
        QCOMPARE(note.key(), 0);
        QVERIFY2(capture.text().startsWith(expected), capture.text().constData());
    }
    QCOMPARE(fileBytes(dir_->path() + QStringLiteral("/plain")), QByteArrayLiteral("not a directory"));
    // Nothing stayed open: a scan reports the failure again instead of using a stale handle.
    DiagnosticCapture capture;
    QCOMPARE(dbNextKey(QStringLiteral("Event"), 0), 0);
    QVERIFY2(capture.text().startsWith(expected), capture.text().constData());
}

void TestStore::drivePrefixIsNoComponent_data()
{
    QTest::addColumn<bool>("driveExists");
    QTest::newRow("drive missing") << false;
    QTest::newRow("drive present") << true;
}

void TestStore::drivePrefixIsNoComponent()
{
    QFETCH(bool, driveExists);
    // C:/data is a relative path on this platform, so the test has to stand in its own directory.
    // There C: is an ordinary name.
    WorkingDirectory here(dir_->path());
    if (driveExists)
        QVERIFY(QDir().mkdir(QStringLiteral("C:")));
    dbResetForTests();
    QCOMPARE(dbSetDirectory(QStringLiteral("C:/data")), 0);

    DiagnosticCapture capture;
    if (driveExists) {
        // With C: in place only data is left to make, and the result is 0.
        QCOMPARE(dbMakeDirectory(), 0);
        QCOMPARE(capture.text(), QByteArray());
        QVERIFY(QFileInfo(QStringLiteral("C:/data")).isDir());
    } else {
        // Only C:/data is ever made, and that needs C: to be there.
        QCOMPARE(dbMakeDirectory(), -1);
        QVERIFY2(capture.text().startsWith("mkdir failed for C:/data:"), capture.text().constData());
        QVERIFY(!QFileInfo::exists(QStringLiteral("C:")));
    }
}

void TestStore::openPreconditions_data()
{
    QTest::addColumn<bool>("setDirectory");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no directory") << false << QStringLiteral("Event") << QByteArrayLiteral("directory name not set:");
    QTest::newRow("no class name") << true << QString() << QByteArrayLiteral("className not set:");
}

void TestStore::openPreconditions()
{
    QFETCH(bool, setDirectory);
    QFETCH(QString, className);
    QFETCH(QByteArray, message);
    // init has already set a directory, so the row without one has to reset the store again.
    if (!setDirectory)
        dbResetForTests();

    DiagnosticCapture capture;
    QCOMPARE(dbOpen(className, DbWrCreat), 0);
    QVERIFY2(capture.text().startsWith(message), capture.text().constData());
    QCOMPARE(capture.text().count('\n'), 1);
    // The preconditions are checked before any directory is made.
    QVERIFY(!QFileInfo::exists(dataDirectory()));
    // Nothing stayed open: a second attempt reports again.
    QCOMPARE(dbOpen(className, DbReader), 0);
    QCOMPARE(capture.text().count('\n'), 2);
}

void TestStore::errorLine_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("gdbmError");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QByteArray>("line");

    // An errno left from before does not belong to an error of GDBM's own.
    QTest::newRow("GDBM's own error") << QByteArrayLiteral("dbSave") << int(GDBM_READER_CANT_STORE) << EBADF
                                      << QByteArrayLiteral("dbSave:Reader can't store\n");
    // GDBM_FILE_OPEN_ERROR comes from a failed system call, so the text for errno follows after a
    // comma. The row above leaves EBADF out.
    QTest::newRow("GDBM's error of the system")
        << QByteArrayLiteral("gdbm_open failed for file x") << int(GDBM_FILE_OPEN_ERROR) << EACCES
        << QByteArrayLiteral("gdbm_open failed for file x:File open error, Permission denied\n");
    // Seen: "mkdir failed for ...:No error, Read-only file system".
    QTest::newRow("the system's error alone") << QByteArrayLiteral("mkdir failed for x") << int(GDBM_NO_ERROR) << EROFS
                                              << QByteArrayLiteral("mkdir failed for x:Read-only file system\n");
    // With neither error set the line still ends in a text, "No error".
    QTest::newRow("no errors") << QByteArrayLiteral("dbDelete") << int(GDBM_NO_ERROR) << 0
                               << QByteArrayLiteral("dbDelete:No error\n");
    // The message is passed on as it is, so its line break stays in front of the colon. ENOENT is
    // left out, as a missing item is GDBM's own error.
    QTest::newRow("message with its own line break")
        << QByteArrayLiteral("Writing first FREE LIST\n") << int(GDBM_ITEM_NOT_FOUND) << ENOENT
        << QByteArrayLiteral("Writing first FREE LIST\n:Item not found\n");
}

void TestStore::errorLine()
{
    QFETCH(QByteArray, message);
    QFETCH(int, gdbmError);
    QFETCH(int, systemError);
    QFETCH(QByteArray, line);

    DiagnosticCapture capture;
    // Both error variables are set last, after the capture is in place, so that nothing in between
    // can change them before dbError reads them.
    gdbm_errno = gdbmError;
    errno = systemError;
    dbError(message);
    QCOMPARE(capture.text(), line);
}

void TestStore::showBookkeeping()
{
    saveNotes(3);
    RawRecord third(3, QByteArray());
    RawRecord first(1, QByteArray());
    // Id 3 is deleted before id 1, which gives the order "3 1 " in the output, with a space after
    // each id.
    QCOMPARE(dbDelete(third), 0);
    QCOMPARE(dbDelete(first), 0);

    {
        DiagnosticCapture capture;
        dbShowFreeList(QStringLiteral("Event"));
        dbShowMaxUsed(QStringLiteral("Event"));
        QCOMPARE(capture.text(), QByteArrayLiteral("Free List = 3 1 \nMax Used = 3\n"));
    }
    // They closed what they opened: a save can write again.
    RawRecord note("after the diagnostics");
    QCOMPARE(note.save(), 0);
    // The oldest free id is 3. Showing the list did not use it up.
    QCOMPARE(note.key(), 3);

    // An open file stays open.
    QCOMPARE(dbOpen(QStringLiteral("Event"), DbReader), 1);
    {
        DiagnosticCapture capture;
        dbShowMaxUsed(QStringLiteral("Event"));
        QCOMPARE(capture.text(), QByteArrayLiteral("Max Used = 3\n"));
        RawRecord blocked("blocked");
        // The save fails because the reader is still open. Had dbShowMaxUsed closed it, the save
        // would have opened the file itself and gone through.
        QCOMPARE(blocked.save(), -1);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
