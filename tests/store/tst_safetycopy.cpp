// The daily safety copies: when one is due, how they turn over, and the files they refuse to copy or follow.
#include "store/diagnostics.h"
#include "store/safetycopy.h"
#include "store/store.h"
#include "support/damagedfile.h"
#include "support/freshstore.h"
#include "support/rawstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gdbm.h>

#include <sys/stat.h>

class TestSafetyCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void due_data();
    void due();
    void copiesTurnOverAndOneBringsTheEventsBack();
    void unsoundFileIsNotCopied_data();
    void unsoundFileIsNotCopied();
    void noFileNoCopy();
    void writerHoldingTheFileKeepsTheCopyOut();
    void linksInPlaceOfTheCopiesAreNotFollowed();
    void leftoversOfACopyCutShortAreRemoved();
    void nothingWrittenWhereOthersMayWrite();

private:
    QString eventFile() const { return dbFileName(QStringLiteral("Event")); }
    QString copy(int place) const { return QFile::decodeName(dbSafetyCopyPaths(QStringLiteral("Event")).at(place)); }
    // The temporaries of copies beside the copies, made now or left by a copy cut short.
    QStringList temporariesLeft() const
    {
        return QDir(store_->dataDirectory())
            .entryList({QStringLiteral("Event.gdbm.backup.new*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<FreshStore> store_;
};

void TestSafetyCopy::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
}

void TestSafetyCopy::cleanup()
{
    dbResetForTests();
    store_.reset();
}

void TestSafetyCopy::due_data()
{
    QTest::addColumn<int>("ageMinutes"); // -1: no copy yet
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("atDayChange");
    const int hour = 60;
    QTest::newRow("no copy yet") << -1 << true << true;
    QTest::newRow("a minute old") << 1 << false << false;
    QTest::newRow("11 hours old") << 11 * hour << false << false;
    QTest::newRow("13 hours old") << 13 * hour << false << true;
    QTest::newRow("23 hours old") << 23 * hour << false << true;
    QTest::newRow("25 hours old") << 25 * hour << true << true;
    // The clock was set back, or the copy was made under a clock that ran ahead: waiting for
    // the clock to catch up would leave the store without a fresh copy for as long.
    QTest::newRow("made in the future") << -3 * 24 * hour << true << true;
}

void TestSafetyCopy::due()
{
    QFETCH(int, ageMinutes);
    QFETCH(bool, atStart);
    QFETCH(bool, atDayChange);
    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0));
    const QDateTime newest = ageMinutes == -1 ? QDateTime() : now.addSecs(-60 * ageMinutes);
    QCOMPARE(safetyCopyDue(newest, now, SafetyCopyMoment::Start), atStart);
    QCOMPARE(safetyCopyDue(newest, now, SafetyCopyMoment::DayChange), atDayChange);
}

void TestSafetyCopy::copiesTurnOverAndOneBringsTheEventsBack()
{
    // Each round leaves the file with other bytes: the record holds the round's number.
    RawRecord record;
    QList<QByteArray> made;
    for (int round = 0; round < SafetyCopiesKept + 1; ++round) {
        record.setBytes(QByteArray::number(round));
        QCOMPARE(record.save(), 0);
        QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), 0);
        made.prepend(fileBytes(eventFile()));
    }
    for (int place = 0; place < SafetyCopiesKept; ++place) {
        QCOMPARE(fileBytes(copy(place)), made.at(place));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(copy(place)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }
    QVERIFY(!QFileInfo::exists(eventFile() + QStringLiteral(".backup.3")));
    QCOMPARE(temporariesLeft(), QStringList());
    QVERIFY(dbNewestSafetyCopy(QStringLiteral("Event")).secsTo(QDateTime::currentDateTime()) < 60);

    // The way back: the newest copy in the file's place holds the last round's record.
    QVERIFY(QFile::remove(eventFile()));
    QVERIFY(QFile::copy(copy(0), eventFile()));
    QCOMPARE(dbFetch(QStringLiteral("Event"), record.key()), std::optional<QByteArray>(QByteArray::number(3)));
}

void TestSafetyCopy::unsoundFileIsNotCopied_data()
{
    QTest::addColumn<QString>("damage");
    // What is said, with %1 for the event file's path.
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("not a GDBM file") << QStringLiteral("foreign") << QByteArrayLiteral("gdbm_open failed for file %1:");
    const QByteArray damaged = QByteArrayLiteral("velmorin: safety copy not made, walk %1: the file is damaged\n");
    QTest::newRow("cut short") << QStringLiteral("cut") << damaged;
    // Seen: the walk stopped where it came back to a key, and the copy was made.
    QTest::newRow("a key twice") << QStringLiteral("key twice") << damaged;
}

void TestSafetyCopy::unsoundFileIsNotCopied()
{
    QFETCH(QString, damage);
    QFETCH(QByteArray, reason);
    if (damage == QLatin1String("foreign")) {
        QVERIFY(writeFileBytes(eventFile(), QByteArray(4096, 'x')));
    } else {
        // Enough records to take the file past its first blocks, then half of it lost or a key
        // standing twice.
        for (int n = 0; n < 200; ++n) {
            RawRecord note(QByteArray(200, 'x'));
            QCOMPARE(note.save(), 0);
        }
        dbClose();
        QByteArray bytes = fileBytes(eventFile());
        if (damage == QLatin1String("cut"))
            bytes.truncate(bytes.size() / 2);
        else
            QVERIFY(makeKeyStandTwice(bytes, 200, [](int) { return 200; }));
        QVERIFY(writeFileBytes(eventFile(), bytes));
    }
    // Yesterday's copy is what the user will want back: it stays as it was.
    QVERIFY(writeFileBytes(copy(0), "yesterday"));
    const QByteArray file = snapshot(eventFile());

    DiagnosticCapture diagnostics;
    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), -1);
    QVERIFY2(diagnostics.text().contains(reason.replace("%1", QFile::encodeName(eventFile()))),
             diagnostics.text().constData());
    QCOMPARE(fileBytes(copy(0)), QByteArrayLiteral("yesterday"));
    QVERIFY(!QFileInfo::exists(copy(1)));
    QCOMPARE(temporariesLeft(), QStringList());
    QCOMPARE(snapshot(eventFile()), file);
}

void TestSafetyCopy::noFileNoCopy()
{
    QVERIFY(QFile::remove(eventFile()));
    DiagnosticCapture diagnostics;
    QCOMPARE(keepSafetyCopy(QStringLiteral("Event"), QDateTime::currentDateTime(), SafetyCopyMoment::Start), 1);
    QCOMPARE(diagnostics.text(), QByteArray());
    QVERIFY(!QFileInfo::exists(copy(0)));
    QVERIFY(!QFileInfo::exists(eventFile()));
}

void TestSafetyCopy::writerHoldingTheFileKeepsTheCopyOut()
{
    // Another copy of the program in the middle of a save: its changes may be half on disk.
    dbClose();
    GdbmHandle writer = openGdbm(eventFile(), GDBM_WRITER);
    QVERIFY(writer);
    DiagnosticCapture diagnostics;
    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), -1);
    QVERIFY(diagnostics.text().contains("Can't be reader"));
    QVERIFY(!QFileInfo::exists(copy(0)));

    writer.reset();
    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), 0);
    QCOMPARE(fileBytes(copy(0)), fileBytes(eventFile()));
}

void TestSafetyCopy::linksInPlaceOfTheCopiesAreNotFollowed()
{
    // Links planted where the copy is written and where the newest copy lies.
    const QString elsewhere = store_->root() + QStringLiteral("/elsewhere");
    QVERIFY(writeFileBytes(elsewhere, "not the program's"));
    QVERIFY(QFile::link(elsewhere, eventFile() + QStringLiteral(".backup.new")));
    QVERIFY(QFile::link(elsewhere, copy(0)));

    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), 0);
    QCOMPARE(fileBytes(elsewhere), QByteArrayLiteral("not the program's"));
    QVERIFY(!QFileInfo(copy(0)).isSymLink());
    QCOMPARE(fileBytes(copy(0)), fileBytes(eventFile()));
}

void TestSafetyCopy::leftoversOfACopyCutShortAreRemoved()
{
    // What a copy killed midway left, under the names of today and of older versions.
    QVERIFY(writeFileBytes(eventFile() + QStringLiteral(".backup.new"), QByteArray(1000, 'x')));
    QVERIFY(writeFileBytes(eventFile() + QStringLiteral(".backup.new-Ab12Cd"), QByteArray(1000, 'x')));
    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), 0);
    QCOMPARE(temporariesLeft(), QStringList());
    QCOMPARE(fileBytes(copy(0)), fileBytes(eventFile()));
}

void TestSafetyCopy::nothingWrittenWhereOthersMayWrite()
{
    const QString directory = store_->dataDirectory();
    QVERIFY(QFile::setPermissions(directory, QFileInfo(directory).permissions() | QFileDevice::WriteOther));
    DiagnosticCapture diagnostics;
    QCOMPARE(dbMakeSafetyCopy(QStringLiteral("Event")), -1);
    QVERIFY2(diagnostics.text().startsWith("velmorin: safety copy not made: " + QFile::encodeName(directory) +
                                           " may be written by others"),
             diagnostics.text().constData());
    QVERIFY(!QFileInfo::exists(copy(0)));
    QCOMPARE(temporariesLeft(), QStringList());
}

QTEST_GUILESS_MAIN(TestSafetyCopy)
#include "tst_safetycopy.moc"
