// Tests of the object store against event files it must not take over: each is reported and
// left exactly as it was, whatever the store is asked to do with it.
#include "storefixture.h"

#include "store/diagnostics.h"
#include "store/store.h"
#include "support/damagedfile.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <gdbm.h>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Fault { ForeignFile, EmptyFile, CutInHeader, Unreadable, DirectoryInTheWay, HeldByWriter };

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(DbWalkEnd)

class TestStoreFaults : public QObject
{
    Q_OBJECT

private slots:
    void walkEndsAtAKeyItHasMet();
    void walkEndTellsDamageFromTheEnd_data();
    void walkEndTellsDamageFromTheEnd();
    void init();
    void cleanup();

    void badFileIsReportedAndKept_data();
    void badFileIsReportedAndKept();
    void fileCutBehindItsHeader();
    void fileEndingFarBeyondItselfIsOnlyRead();
    void saveSucceedsOnceTheWriterIsGone();
    void writerWaitingOnAReplacedFileWritesTheNewOne();

private:
    QString dataDirectory() const { return dir_->path() + QStringLiteral("/data"); }
    QString eventFile() const { return dataDirectory() + QStringLiteral("/Event.gdbm"); }
    // A real event file holding two notes, made by the store itself.
    void makeEventFile();
    // Every way in is refused with a message; the message of a refused write starts with
    // writeFailure.
    void checkRefusals(bool asNobody, const QByteArray &writeFailure);
    // A file GDBM must not write to: a new save and the delete of storedId are refused as a
    // malformed header, and the file stays as it is.
    void checkWritesRefused(int storedId);

    std::unique_ptr<QTemporaryDir> dir_;
    GdbmHandle otherWriter_;
};

void TestStoreFaults::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Others may pass through, so that only the file itself is out of reach.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(dir_->path(), open));
    QVERIFY(QDir().mkdir(dataDirectory()));
    QVERIFY(QFile::setPermissions(dataDirectory(), open));
    dbResetForTests();
    QCOMPARE(dbSetDirectory(dataDirectory()), 0);
}

void TestStoreFaults::cleanup()
{
    otherWriter_.reset();
    dbResetForTests();
    dir_.reset();
}

void TestStoreFaults::makeEventFile()
{
    RawRecord first("first");
    RawRecord second("second");
    QCOMPARE(first.save(), 0);
    QCOMPARE(second.save(), 0);
    QCOMPARE(rawRecords(eventFile()).size(), 4);
}

void TestStoreFaults::badFileIsReportedAndKept_data()
{
    QTest::addColumn<Fault>("fault");
    // GDBM's text for the failed open for writing.
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("not a GDBM file") << Fault::ForeignFile << QByteArrayLiteral("Bad magic number");
    QTest::newRow("empty file") << Fault::EmptyFile << QByteArrayLiteral("Empty database");
    QTest::newRow("cut short in its header")
        << Fault::CutInHeader << QByteArrayLiteral("Malformed database file header");
    QTest::newRow("unreadable") << Fault::Unreadable << QByteArrayLiteral("File open error, Permission denied");
    QTest::newRow("directory in the way")
        << Fault::DirectoryInTheWay << QByteArrayLiteral("is a directory, not an event file; it is left alone");
    QTest::newRow("held by another writer") << Fault::HeldByWriter << QByteArrayLiteral("Can't be writer");
}

void TestStoreFaults::badFileIsReportedAndKept()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, reason);

    switch (fault) {
    case Fault::ForeignFile: {
        QFile file(eventFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Longer than a GDBM header, so that GDBM reads and rejects its first bytes.
        for (int line = 0; line < 100; ++line)
            file.write("a plain text file that happens to carry the event file's name\n");
        break;
    }
    case Fault::EmptyFile: {
        QFile file(eventFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Fault::CutInHeader:
        makeEventFile();
        QVERIFY(QFile::resize(eventFile(), 600));
        break;
    case Fault::Unreadable:
        makeEventFile();
        QVERIFY(QFile::setPermissions(eventFile(), QFileDevice::Permissions()));
        // The directory is nobody's, who meets the file; only the file is not.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(dataDirectory()).constData(), 65534, gid_t(-1)), 0);
        break;
    case Fault::DirectoryInTheWay:
        QVERIFY(QDir().mkdir(eventFile()));
        break;
    case Fault::HeldByWriter: {
        makeEventFile();
        QByteArray path = QFile::encodeName(eventFile());
        otherWriter_.reset(gdbm_open(path.data(), 0, GDBM_WRITER, 0600, nullptr));
        QVERIFY(otherWriter_);
        break;
    }
    }
    dbClose();
    const QByteArray before = snapshot(eventFile());
    const QByteArray failure = "gdbm_open failed for file " + QFile::encodeName(eventFile()) + ':';
    checkRefusals(fault == Fault::Unreadable, failure + reason);
    QCOMPARE(snapshot(eventFile()), before);
}

void TestStoreFaults::checkRefusals(bool asNobody, const QByteArray &writeFailure)
{
    const QByteArray failure = "gdbm_open failed for file " + QFile::encodeName(eventFile()) + ':';
    const Unprivileged nobody(asNobody);

    // It exists, so it is not created anew.
    {
        DiagnosticCapture capture;
        QCOMPARE(dbCreate(QStringLiteral("Event")), 0);
        QCOMPARE(capture.text(), QByteArray());
    }
    for (int mode : {DbReader, DbWriter, DbWrCreat}) {
        DiagnosticCapture capture;
        QCOMPARE(dbOpen(QStringLiteral("Event"), mode), 0);
        QVERIFY2(capture.text().startsWith(failure), capture.text().constData());
        QCOMPARE(capture.text().count('\n'), 1);
    }
    {
        DiagnosticCapture capture;
        RawRecord note("must not land anywhere");
        QCOMPARE(note.save(), -1);
        QCOMPARE(note.key(), 0);
        QVERIFY2(capture.text().startsWith(writeFailure), capture.text().constData());
        QCOMPARE(capture.text().count('\n'), 1);
    }
    {
        DiagnosticCapture capture;
        RawRecord stored(1, QByteArrayLiteral("first"));
        QCOMPARE(dbDelete(stored), -1);
        QCOMPARE(stored.key(), 1);
        QVERIFY2(capture.text().startsWith(writeFailure), capture.text().constData());
    }
    {
        DiagnosticCapture capture;
        QVERIFY(!dbFetch(QStringLiteral("Event"), 1).has_value());
        QCOMPARE(dbNextKey(QStringLiteral("Event"), 0), 0);
        QVERIFY2(capture.text().startsWith(failure), capture.text().constData());
        QVERIFY(!capture.text().contains("Could not find record"));
    }
}

void TestStoreFaults::fileCutBehindItsHeader()
{
    // Enough records to take the file past its first blocks.
    for (int n = 0; n < 200; ++n) {
        RawRecord note(QByteArray(200, 'x'));
        QCOMPARE(note.save(), 0);
    }
    const qint64 size = QFileInfo(eventFile()).size();
    QVERIFY(size > 32768);
    QVERIFY(QFile::resize(eventFile(), size / 2));
    // GDBM would open the file and fill its missing half with zeros: it is only read.
    checkWritesRefused(150);
}

void TestStoreFaults::fileEndingFarBeyondItselfIsOnlyRead()
{
    makeEventFile();
    // A header whose end of file lies 64 MiB behind the file's (a damaged one was found to say
    // 9 EiB): GDBM would fill the file with zeros up to there as soon as it opened it for writing.
    {
        QFile file(eventFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 farEnd = file.size() + 64 * 1024 * 1024;
        QVERIFY(file.seek(32));
        QCOMPARE(file.write(reinterpret_cast<const char *>(&farEnd), sizeof farEnd), qint64(sizeof farEnd));
    }
    const QByteArray before = snapshot(eventFile());
    QCOMPARE(dbFetch(QStringLiteral("Event"), 1), std::optional<QByteArray>(QByteArrayLiteral("first")));
    dbClose();
    checkWritesRefused(1);
    QCOMPARE(snapshot(eventFile()), before);
}

void TestStoreFaults::checkWritesRefused(int storedId)
{
    const QByteArray before = snapshot(eventFile());
    const QByteArray failure =
        "gdbm_open failed for file " + QFile::encodeName(eventFile()) + ":Malformed database file header";
    {
        DiagnosticCapture capture;
        RawRecord note("must not land anywhere");
        QCOMPARE(note.save(), -1);
        QCOMPARE(note.key(), 0);
        QVERIFY2(capture.text().startsWith(failure), capture.text().constData());
    }
    {
        DiagnosticCapture capture;
        RawRecord stored(storedId, QByteArray());
        QCOMPARE(dbDelete(stored), -1);
        QVERIFY2(capture.text().startsWith(failure), capture.text().constData());
    }
    QCOMPARE(snapshot(eventFile()), before);
}

void TestStoreFaults::saveSucceedsOnceTheWriterIsGone()
{
    makeEventFile();
    QByteArray path = QFile::encodeName(eventFile());
    otherWriter_.reset(gdbm_open(path.data(), 0, GDBM_WRITER, 0600, nullptr));
    QVERIFY(otherWriter_);

    RawRecord note("third");
    {
        DiagnosticCapture capture;
        QCOMPARE(note.save(), -1);
    }
    otherWriter_.reset();
    QCOMPARE(note.save(), 0);
    QCOMPARE(note.key(), 3);
    QCOMPARE(rawRecords(eventFile()).value(idKeyBytes(3)), QByteArrayLiteral("third"));
}

// A batch puts a new file in the old one's place while it holds the old one's lock. A writer that
// opened the old file and waited for that lock must write into the new file, not into one that no
// name leads to any more.
void TestStoreFaults::writerWaitingOnAReplacedFileWritesTheNewOne()
{
    makeEventFile();
    // The batch's new file is ready before the writer starts to wait: the writer waits a second
    // at most, and a loaded machine may take that long to write a file.
    const QString replacement = eventFile() + QStringLiteral(".replacement");
    QVERIFY(QFile::copy(eventFile(), replacement));
    {
        QByteArray name = QFile::encodeName(replacement);
        GdbmHandle file(gdbm_open(name.data(), 0, GDBM_WRITER, 0600, nullptr));
        QVERIFY(file);
        QByteArray key = idKeyBytes(9);
        QByteArray value("from the batch");
        QCOMPARE(gdbm_store(file.get(), datum{key.data(), 4}, datum{value.data(), int(value.size())}, GDBM_REPLACE), 0);
        QByteArray maxUsed = QByteArray::fromHex("00000009");
        QByteArray maxKey = maxUsedKey();
        QCOMPARE(
            gdbm_store(file.get(), datum{maxKey.data(), int(maxKey.size())}, datum{maxUsed.data(), 4}, GDBM_REPLACE),
            0);
    }
    int go[2];
    QCOMPARE(::pipe(go), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        const DiagnosticCapture quiet;
        RawRecord note("third");
        ::_exit(note.save() == 0 ? 0 : 1);
    }
    ::close(go[0]);
    // Taken after the fork, so that the child shares no lock of it.
    QByteArray path = QFile::encodeName(eventFile());
    otherWriter_.reset(gdbm_open(path.data(), 0, GDBM_WRITER, 0600, nullptr));
    QVERIFY(otherWriter_);
    QCOMPARE(::write(go[1], "g", 1), 1);
    ::close(go[1]);

    // Once the child holds the old file open (and waits for its lock), it is replaced.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child);
    const QString file = QFileInfo(eventFile()).canonicalFilePath();
    bool holdsIt = false;
    for (int look = 0; look < 5000 && !holdsIt; ++look) {
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            holdsIt = holdsIt || QFile::symLinkTarget(fds + QLatin1Char('/') + fd) == file;
        if (!holdsIt)
            ::usleep(1000);
    }
    QVERIFY2(holdsIt, "the saving child never opened the file");
    QCOMPARE(::rename(QFile::encodeName(replacement).constData(), path.constData()), 0);
    otherWriter_.reset();

    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    const QMap<QByteArray, QByteArray> records = rawRecords(eventFile());
    QCOMPARE(records.value(idKeyBytes(9)), QByteArrayLiteral("from the batch"));
    QCOMPARE(records.value(idKeyBytes(10)), QByteArrayLiteral("third"));
}

// A file in which one key stands twice (its bucket element copied over a near one of the same
// bucket): a walk over the keys comes back to it, and ends there, said on standard error.
void TestStoreFaults::walkEndsAtAKeyItHasMet()
{
    const QByteArray value = QByteArrayLiteral("a record of some length");
    for (int n = 1; n <= 300; ++n) {
        RawRecord note(value);
        QCOMPARE(note.save(), 0);
    }
    QByteArray bytes = fileBytes(eventFile());
    QVERIFY(makeKeyStandTwice(bytes, 300, [&value](int) { return value.size(); }));
    QVERIFY(writeFileBytes(eventFile(), bytes));

    DiagnosticCapture capture;
    QSet<int> met;
    int steps = 0;
    for (int id = dbNextKey(QStringLiteral("Event"), 0); id != 0 && steps < 1000;
         id = dbNextKey(QStringLiteral("Event"), id), ++steps) {
        QVERIFY2(!met.contains(id), qPrintable(QStringLiteral("id %1 given twice").arg(id)));
        met.insert(id);
    }
    dbClose();
    QVERIFY(steps < 300);
    QCOMPARE(dbWalkEnd(), DbWalkEnd::Broken);
    QVERIFY2(capture.text().contains("velmorin: " + QFile::encodeName(eventFile()) +
                                     " is damaged: a walk over its keys comes back"),
             capture.text().constData());
    // A new id is not handed out from a walk that did not end well, and no single write lands in
    // such a file: each says so under its own name, and the file and the object stay as they were.
    const QByteArray damaged = ": " + QFile::encodeName(eventFile()) + " is damaged, so nothing was written to it";
    {
        const DiagnosticCapture single;
        RawRecord note(value);
        QCOMPARE(note.save(), -1);
        QCOMPARE(note.key(), 0);
        QVERIFY2(single.text().contains("dbSave" + damaged), single.text().constData());
    }
    {
        const DiagnosticCapture single;
        RawRecord stored(3, value);
        RawRecord changed(value + " changed");
        QCOMPARE(dbReplace(changed, stored, changed.bytes()), -1);
        QVERIFY2(single.text().contains("dbReplace" + damaged), single.text().constData());
    }
    {
        const DiagnosticCapture single;
        RawRecord gone(4, value);
        QCOMPARE(dbDeleteIfUnchanged(gone), -1);
        QCOMPARE(gone.key(), 4);
        QVERIFY2(single.text().contains("dbDelete" + damaged), single.text().constData());
    }
    QCOMPARE(fileBytes(eventFile()), bytes);
    // Nor does a batch land in such a file, not even one that only changes a stored record: it
    // would pass for a success while the damage stays.
    RawRecord changed(2, value);
    changed.setBytes("changed");
    int saved = -1;
    QCOMPARE(dbSaveBatch({{&changed, changed.bytes()}}, &saved), -1);
    QCOMPARE(saved, 0);
    QVERIFY2(capture.text().contains("dbSaveBatch" + damaged), capture.text().constData());
    QCOMPARE(fileBytes(eventFile()), bytes);
    QCOMPARE(QDir(QFileInfo(eventFile()).path()).entryList({QStringLiteral("Event.gdbm.new-*")}), QStringList());
}

void TestStoreFaults::walkEndTellsDamageFromTheEnd_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<DbWalkEnd>("end");
    QTest::newRow("sound file") << QString() << DbWalkEnd::Done;
    QTest::newRow("only bookkeeping") << QStringLiteral("no records") << DbWalkEnd::Done;
    QTest::newRow("a key twice") << QStringLiteral("key twice") << DbWalkEnd::Broken;
    QTest::newRow("cut in half") << QStringLiteral("cut") << DbWalkEnd::Unreadable;
    QTest::newRow("no file") << QStringLiteral("missing") << DbWalkEnd::Unreadable;
}

// A walk that stops early ends like one at the last key; dbWalkEnd() is what tells them apart.
void TestStoreFaults::walkEndTellsDamageFromTheEnd()
{
    QFETCH(QString, damage);
    QFETCH(DbWalkEnd, end);
    const QByteArray value(200, 'x');
    const int count = damage == QLatin1String("no records") ? 0 : 200;
    QVERIFY(writeRecordFile(eventFile(), count, [&value](int) { return value; }));
    QByteArray bytes = fileBytes(eventFile());
    if (damage == QLatin1String("key twice"))
        QVERIFY(makeKeyStandTwice(bytes, count, [&value](int) { return value.size(); }));
    else if (damage == QLatin1String("cut"))
        bytes.truncate(bytes.size() / 2);
    QVERIFY(writeFileBytes(eventFile(), bytes));
    if (damage == QLatin1String("missing"))
        QVERIFY(QFile::remove(eventFile()));

    const DiagnosticCapture capture;
    QSet<int> met;
    for (int id = dbNextKey(QStringLiteral("Event"), 0); id != 0; id = dbNextKey(QStringLiteral("Event"), id))
        met.insert(id);
    dbClose();
    QCOMPARE(dbWalkEnd(), end);
    // Every walk that did not end well said why.
    QCOMPARE(capture.text().isEmpty(), end == DbWalkEnd::Done);
    if (end == DbWalkEnd::Done)
        QCOMPARE(met.size(), count);
    else
        QVERIFY(met.size() < 200);
}

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
