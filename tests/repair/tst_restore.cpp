// The way back to a safety copy: --repair names the newest sound one, and a restore puts a sound
// copy in the event file's place, keeping the present file aside, or refuses and changes nothing.
#include "repair/repair.h"
#include "repair/restore.h"
#include "runningcopy/storeguard.h"

#include "events/event.h"
#include "store/diagnostics.h"
#include "support/damagedfile.h"
#include "support/rawstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A fixed day makes the names of files put aside predictable: restore() looks for
// .replaced-2026-12-25 and for the same name with -2 added.
const QDate Today(2026, 12, 25);

// The record depends on the id alone, so its size can be worked out again when a file is damaged.
// The day stays within 1 to 28 and so exists in each month: id 300 gives 21 January, 12:00.
QByteArray eventRecord(int id)
{
    return Event(2026, 1 + id % 12, 1 + id % 28, QStringLiteral("event %1").arg(id), id % 24, id % 60).encode();
}

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void repairNamesTheNewestSoundCopy();
    void restore_data();
    void restore();

private:
    QString eventFile() const { return dir_->filePath(QStringLiteral("Event.gdbm")); }
    QByteArray path() const { return QFile::encodeName(eventFile()); }
    // Bytes of a copy of count events, damaged (a key standing twice) when asked.
    QByteArray copyBytes(int count, bool damaged);

    // Made anew by init() and dropped by cleanup() around each test and each data row, so no row
    // sees files another one left.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestRestore::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestRestore::cleanup()
{
    dir_.reset();
}

// Builds the file under a scratch name and hands back its bytes, so a caller can place the same
// content under several names. An empty array means that writing or damaging failed.
QByteArray TestRestore::copyBytes(int count, bool damaged)
{
    const QString made = dir_->filePath(QStringLiteral("made"));
    if (!writeRecordFile(made, count, eventRecord))
        return QByteArray();
    QByteArray bytes = fileBytes(made);
    // The scratch file goes before the damage is done, which touches the bytes in memory only.
    QFile::remove(made);
    if (damaged && !makeKeyStandTwice(bytes, count, [](int id) { return eventRecord(id).size(); }))
        return QByteArray();
    return bytes;
}

void TestRestore::repairNamesTheNewestSoundCopy()
{
    // Seen: a repair kept 1 event and never named the day's copy that held all 10.
    const QByteArray damaged = copyBytes(300, true);
    QVERIFY(!damaged.isEmpty());
    QVERIFY(writeFileBytes(eventFile(), damaged));
    // The first safety copy is as damaged as the event file, so the repair has to pass over it and
    // name .backup.1.
    QVERIFY(writeFileBytes(eventFile() + QStringLiteral(".backup"), damaged));
    QVERIFY(writeFileBytes(eventFile() + QStringLiteral(".backup.1"), copyBytes(10, false)));

    const DiagnosticCapture quiet;
    const RepairReport report = repairEventFile(path(), Today);
    QCOMPARE(report.status, 0);
    const QString line = report.lines.constLast();
    // The check stops after "made " and the next one resumes at "holds", so the text between them
    // is left open.
    QVERIFY2(line.startsWith(QStringLiteral("the newest sound safety copy, %1.backup.1, made ").arg(eventFile())),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("holds 10 events; velmorin --restore backup.1 puts it back")),
             qPrintable(line));

    // Without a sound copy, it says so.
    QVERIFY(QFile::remove(eventFile() + QStringLiteral(".backup.1")));
    // The damaged .backup still stands here, so this also shows that a copy that exists but isn't
    // sound is not offered.
    QCOMPARE(repairEventFile(path(), Today).lines.constLast(),
             QStringLiteral("there is no sound safety copy beside %1").arg(eventFile()));
}

void TestRestore::restore_data()
{
    QTest::addColumn<QString>("copy");      // what stands at Event.gdbm.backup.1
    QTest::addColumn<bool>("running");      // a copy of the program holds the file
    QTest::addColumn<QString>("firstLine"); // how the report starts; empty for a restore done

    // Qt Test builds the rows before init() has made the directory, so %1 holds the place of the
    // event file's path until restore() fills it in.
    QTest::newRow("sound copy") << QStringLiteral("sound") << false << QString();
    QTest::newRow("damaged copy") << QStringLiteral("damaged") << false
                                  << QStringLiteral("the safety copy %1.backup.1 cannot be put back: a walk");
    QTest::newRow("no such copy") << QStringLiteral("missing") << false
                                  << QStringLiteral("the safety copy %1.backup.1 cannot be put back: No such file");
    QTest::newRow("not a GDBM file") << QStringLiteral("notes") << false
                                     << QStringLiteral("the safety copy %1.backup.1 cannot be put back: it is not");
    // The copy is sound in this row, so the refusal can only come from the guard being held.
    QTest::newRow("program running") << QStringLiteral("sound") << true
                                     << QStringLiteral("the program is running for %1; close it");
}

void TestRestore::restore()
{
    QFETCH(QString, copy);
    QFETCH(bool, running);
    QFETCH(QString, firstLine);
    // 300 events here against 10 in the copy: the two contents can't be mistaken for each other in
    // the comparisons below.
    const QByteArray present = copyBytes(300, true);
    QVERIFY(writeFileBytes(eventFile(), present));
    const QString copyFile = eventFile() + QStringLiteral(".backup.1");
    QByteArray copyContents;
    if (copy == QLatin1String("sound") || copy == QLatin1String("damaged"))
        copyContents = copyBytes(10, copy == QLatin1String("damaged"));
    else if (copy == QLatin1String("notes"))
        copyContents = "Tue 10:30 Dentist\n";
    if (copy != QLatin1String("missing"))
        QVERIFY(writeFileBytes(copyFile, copyContents));
    // An earlier restore's copy aside stays as it is.
    QVERIFY(writeFileBytes(eventFile() + QStringLiteral(".replaced-2026-12-25"), "earlier"));
    // Declared outside the if so that the guard lives until the test ends and is still held during
    // the restore.
    std::unique_ptr<StoreGuard> program;
    if (running) {
        program = std::make_unique<StoreGuard>(path());
        QCOMPARE(program->take(), StoreGuard::Held);
    }

    const DiagnosticCapture quiet;
    const RepairReport report = restoreSafetyCopy(path(), QStringLiteral("backup.1"), Today);
    // Checked before the outcomes part, since it must hold for a refusal as well as for a restore.
    QCOMPARE(fileBytes(eventFile() + QStringLiteral(".replaced-2026-12-25")), QByteArrayLiteral("earlier"));
    if (!firstLine.isEmpty()) {
        QCOMPARE(report.status, 1);
        QVERIFY2(report.lines.constFirst().startsWith(firstLine.arg(eventFile())),
                 qPrintable(report.lines.join(u'\n')));
        QCOMPARE(fileBytes(eventFile()), present);
        // A refusal must not have put the present file aside either.
        QVERIFY(!QFile::exists(eventFile() + QStringLiteral(".replaced-2026-12-25-2")));
        return;
    }
    QCOMPARE(report.status, 0);
    QCOMPARE(fileBytes(eventFile()), copyContents);
    // The plain dated name is taken by the earlier copy, so the present file goes to the next one,
    // ending in -2.
    QCOMPARE(fileBytes(eventFile() + QStringLiteral(".replaced-2026-12-25-2")), present);
    // The safety copy itself must outlast the restore: it is copied into place, not moved.
    QCOMPARE(fileBytes(copyFile), copyContents);
    QVERIFY2(report.lines.constLast().contains(QStringLiteral("10 events) is now the event file")),
             qPrintable(report.lines.join(u'\n')));
    // Masks out all but the read bits of group and others, and neither may be set.
    QCOMPARE(QFileInfo(eventFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // No temporary left behind.
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.new-*")}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
