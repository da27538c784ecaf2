// The way back from a damaged event file: crafted damages and the fuzzers' kept inputs go through
// the repair without a crash and end as a file that opens and holds only events that decode.
#include "repair/repair.h"
#include "runningcopy/storeguard.h"

#include "events/counted.h"
#include "events/event.h"
#include "store/diagnostics.h"
#include "support/damagedfile.h"
#include "support/limitedchild.h"
#include "support/rawstore.h"

#include <QtEndian>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <gdbm.h>

#include <memory>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDate Today(2026, 12, 25);

QByteArray eventRecord(int n)
{
    Event event(2026, 1 + n % 12, 1 + n % 28, QStringLiteral("event %1").arg(n), n % 24, n % 60);
    event.addNotify(10);
    return event.encode();
}

// A sound event file of count events at path, written with GDBM itself.
void writeSoundFile(const QString &path, int count)
{
    GdbmHandle file = openGdbm(path, GDBM_NEWDB);
    QVERIFY(file);
    for (int n = 1; n <= count; ++n)
        QCOMPARE(gdbm_store(file.get(), gdbmDatum(idKeyBytes(n)), gdbmDatum(eventRecord(n)), GDBM_REPLACE), 0);
    QCOMPARE(gdbm_store(file.get(), gdbmDatum("FREE LIST"), gdbmDatum(QByteArray()), GDBM_REPLACE), 0);
    QCOMPARE(gdbm_store(file.get(), gdbmDatum("MAX  USED"), gdbmDatum(bigEndian(count)), GDBM_REPLACE), 0);
}

// The object ids of a file's records, its free list and its highest id.
struct Bookkeeping
{
    QList<qint32> liveIds;
    QList<qint32> freeIds;
    qint32 maxUsed = 0;
};

Bookkeeping bookkeepingOf(const QMap<QByteArray, QByteArray> &records)
{
    Bookkeeping b;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.key().size() == 4)
            b.liveIds << qFromLittleEndian<qint32>(it.key().constData());
    }
    const QByteArray freeList = records.value("FREE LIST");
    for (qsizetype at = 0; at + 4 <= freeList.size(); at += 4)
        b.freeIds << qFromBigEndian<qint32>(freeList.constData() + at);
    const QByteArray maxUsed = records.value("MAX  USED");
    b.maxUsed = maxUsed.size() == 4 ? qFromBigEndian<qint32>(maxUsed.constData()) : -1;
    return b;
}

} // namespace

class TestRepair : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void soundFileKeepsItsContent_data();
    void soundFileKeepsItsContent();
    void damagedFilesEndSound_data();
    void damagedFilesEndSound();
    void refusedWhileTheProgramRuns();
    void cutShortRepairLeavesNothingBehind_data();
    void cutShortRepairLeavesNothingBehind();
    void leftoversOfEarlierRunsAreRemoved();

private:
    QString eventFile() const { return dir_->filePath(QStringLiteral("Event.gdbm")); }
    // What the directory holds besides the event file, its copies aside and the guard's lock.
    QStringList leftovers() const
    {
        QStringList names =
            QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeIf([](const QString &name) {
            return name == QLatin1String("Event.gdbm") || name.startsWith(QLatin1String("Event.gdbm.damaged-")) ||
                   name.endsWith(QLatin1String(".lock"));
        });
        return names;
    }
    QByteArray path() const { return QFile::encodeName(eventFile()); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestRepair::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestRepair::cleanup()
{
    dir_.reset();
}

void TestRepair::soundFileKeepsItsContent_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("kept");
    QTest::newRow("one event") << 1 << QStringLiteral("kept 1 event, dropped 0");
    QTest::newRow("fifty events") << 50 << QStringLiteral("kept 50 events, dropped 0");
}

void TestRepair::soundFileKeepsItsContent()
{
    QFETCH(int, count);
    QFETCH(QString, kept);
    writeSoundFile(eventFile(), count);
    const QMap<QByteArray, QByteArray> before = rawRecords(eventFile());
    const RepairReport report = repairEventFile(path(), Today);
    QCOMPARE(report.status, 0);
    QVERIFY2(report.lines.contains(kept), qPrintable(report.lines.join(u'\n')));
    QCOMPARE(rawRecords(eventFile()), before);
}

void TestRepair::damagedFilesEndSound_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("input"); // a file of damaged bytes, for the fuzzers' inputs

    for (const char *damage : {"cut in half", "cut in its header", "bucket overwritten", "header names a far end",
                               "a key twice", "a record that is no event", "bookkeeping lies"})
        QTest::addRow("%s", damage) << QString::fromLatin1(damage) << QString();
    const QDir regressions(QStringLiteral(VELMORIN_FUZZ_REGRESSIONS "/storefile"));
    for (const QString &name : regressions.entryList(QDir::Files))
        QTest::addRow("fuzz input %s", qPrintable(name)) << QString() << regressions.filePath(name);
}

void TestRepair::damagedFilesEndSound()
{
    QFETCH(QString, damage);
    QFETCH(QString, input);

    writeSoundFile(eventFile(), 300);
    QByteArray bytes = fileBytes(eventFile());
    if (!input.isEmpty()) {
        bytes = fileBytes(input);
    } else if (damage == QLatin1String("cut in half")) {
        bytes.truncate(bytes.size() / 2);
    } else if (damage == QLatin1String("cut in its header")) {
        bytes.truncate(100);
    } else if (damage == QLatin1String("bucket overwritten")) {
        // The last block holds the bucket GDBM wrote last.
        bytes.replace(bytes.size() - 4096 + 200, 1000, QByteArray(1000, '\x5a'));
    } else if (damage == QLatin1String("header names a far end")) {
        const qint64 farEnd = bytes.size() + 64 * 1024 * 1024;
        bytes.replace(32, 8, QByteArray(reinterpret_cast<const char *>(&farEnd), 8));
    } else if (damage == QLatin1String("a key twice")) {
        QVERIFY(makeKeyStandTwice(bytes, 300, [](int id) { return eventRecord(id).size(); }));
    } else if (damage == QLatin1String("a record that is no event") || damage == QLatin1String("bookkeeping lies")) {
        QVERIFY(writeFileBytes(eventFile(), bytes));
        GdbmHandle file = openGdbm(eventFile(), GDBM_WRITER);
        const bool record = damage == QLatin1String("a record that is no event");
        QCOMPARE(gdbm_store(file.get(), gdbmDatum(record ? idKeyBytes(7) : QByteArray("MAX  USED")),
                            gdbmDatum(record ? QByteArray("not an event") : bigEndian(3)), GDBM_REPLACE),
                 0);
        file.reset();
        bytes = fileBytes(eventFile());
    }
    QVERIFY(writeFileBytes(eventFile(), bytes));

    const DiagnosticCapture quiet;
    const RepairReport report = repairEventFile(path(), Today);
    QVERIFY2(report.status == 0, qPrintable(report.lines.join(u'\n')));
    // The damaged bytes are kept aside as they were.
    QCOMPARE(fileBytes(eventFile() + QStringLiteral(".damaged-2026-12-25")), bytes);

    bool ok = false;
    const QMap<QByteArray, QByteArray> records = rawRecords(eventFile(), &ok);
    QVERIFY(ok);
    const Bookkeeping bookkeeping = bookkeepingOf(records);
    QVERIFY(bookkeeping.freeIds.isEmpty());
    for (qint32 id : bookkeeping.liveIds) {
        QVERIFY2(isSoundEventRecord(records.value(idKeyBytes(id))), qPrintable(QString::number(id)));
        QVERIFY(id <= bookkeeping.maxUsed);
    }
    if (damage == QLatin1String("a record that is no event") || damage == QLatin1String("bookkeeping lies"))
        QCOMPARE(bookkeeping.liveIds.size(), damage == QLatin1String("bookkeeping lies") ? 300 : 299);
    // A second repair drops nothing, and keeps its own copy aside apart from the first.
    const RepairReport again = repairEventFile(path(), Today);
    QVERIFY2(
        again.lines.contains(QStringLiteral("kept %1, dropped 0").arg(counted(bookkeeping.liveIds.size(), "event"))),
        qPrintable(again.lines.join(u'\n')));
    QCOMPARE(fileBytes(eventFile() + QStringLiteral(".damaged-2026-12-25")), bytes);
    QVERIFY(QFile::exists(eventFile() + QStringLiteral(".damaged-2026-12-25-2")));
    QCOMPARE(leftovers(), QStringList());
}

void TestRepair::cutShortRepairLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("killed"); // else the disk is full: files may not grow past half the event file
    QTest::newRow("full disk") << false;
    QTest::newRow("killed at random points") << true;
}

// A repair cut short by a full disk fails and leaves the event file as it was; one killed leaves
// the event file as it was or repaired; either way nothing of it stays beside the event file
// once the next repair has run.
void TestRepair::cutShortRepairLeavesNothingBehind()
{
    QFETCH(bool, killed);
    writeSoundFile(eventFile(), 3000);
    {
        GdbmHandle file = openGdbm(eventFile(), GDBM_WRITER);
        QCOMPARE(gdbm_store(file.get(), gdbmDatum(idKeyBytes(7)), gdbmDatum("not an event"), GDBM_REPLACE), 0);
    }
    const QByteArray damaged = fileBytes(eventFile());
    QRandomGenerator random(77);
    for (int round = 0; round < (killed ? 20 : 1); ++round) {
        const ChildOutcome repairing = runSizeLimitedChild(
            killed ? -1 : damaged.size() / 2,
            [&](const TellParent &tell) {
                tell(QByteArray::number(repairEventFile(path(), Today).status));
                return 0;
            },
            [&](pid_t child) {
                if (killed) {
                    ::usleep(useconds_t(random.bounded(0, 40000)));
                    ::kill(child, SIGKILL);
                }
            });
        if (!killed) {
            QVERIFY(repairing.exited && repairing.exitCode == 0);
            QCOMPARE(repairing.said, QByteArray("1"));
            QCOMPARE(fileBytes(eventFile()), damaged);
            QCOMPARE(leftovers(), QStringList());
            QVERIFY(QDir(dir_->path()).entryList({QStringLiteral("Event.gdbm.damaged-*")}).isEmpty());
            return;
        }
        // As it was, or repaired: it opens and reads through either way.
        bool ok = false;
        const QMap<QByteArray, QByteArray> records = rawRecords(eventFile(), &ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("round %1: the event file does not read through").arg(round)));
        QVERIFY(records.size() >= 3000);

        const DiagnosticCapture quiet;
        const RepairReport next = repairEventFile(path(), Today);
        QVERIFY2(next.status == 0, qPrintable(next.lines.join(u'\n')));
        QCOMPARE(leftovers(), QStringList());
        // Damaged again for the next round.
        QVERIFY(writeFileBytes(eventFile(), damaged));
    }
}

void TestRepair::leftoversOfEarlierRunsAreRemoved()
{
    writeSoundFile(eventFile(), 20);
    // What repairs of this and of earlier versions left when they were cut short, and files that
    // are not theirs.
    const QStringList left{QStringLiteral("Event.gdbm.new"), QStringLiteral("Event.gdbm.new-Ab12Cd"),
                           QStringLiteral("Event.gdbm.Qx81Lm")};
    const QStringList kept{QStringLiteral("Event.gdbm.backup"), QStringLiteral("Event.gdbm.backup.1"),
                           QStringLiteral("Event.gdbm.notes"), QStringLiteral("Event.gdbm.my-own-copy")};
    for (const QString &name : left + kept)
        QVERIFY(writeFileBytes(dir_->filePath(name), QByteArray(5000, 'x')));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Event.gdbm.repair-Zz09Aa")));
    QVERIFY(writeFileBytes(dir_->filePath(QStringLiteral("Event.gdbm.repair-Zz09Aa/recovering")), "x"));
    // A link under a leftover's name is not followed, and not taken for a leftover.
    QVERIFY(QFile::link(dir_->filePath(QStringLiteral("Event.gdbm.notes")),
                        dir_->filePath(QStringLiteral("Event.gdbm.Lk00Lk"))));

    const DiagnosticCapture quiet;
    const RepairReport report = repairEventFile(path(), Today);
    QVERIFY2(report.status == 0, qPrintable(report.lines.join(u'\n')));
    QStringList expected = kept + QStringList{QStringLiteral("Event.gdbm.Lk00Lk")};
    expected.sort();
    QStringList found = leftovers();
    found.sort();
    QCOMPARE(found, expected);
    QCOMPARE(fileBytes(dir_->filePath(QStringLiteral("Event.gdbm.notes"))), QByteArray(5000, 'x'));
}

void TestRepair::refusedWhileTheProgramRuns()
{
    writeSoundFile(eventFile(), 3);
    QByteArray bytes = fileBytes(eventFile());
    bytes.truncate(bytes.size() / 2);
    QVERIFY(writeFileBytes(eventFile(), bytes));
    auto running = std::make_unique<StoreGuard>(QFile::encodeName(eventFile()));
    QCOMPARE(running->take(), StoreGuard::Held);

    const RepairReport report = repairEventFile(path(), Today);
    QCOMPARE(report.status, 1);
    QVERIFY2(report.lines.constFirst().startsWith(QStringLiteral("the program is running for")),
             qPrintable(report.lines.constFirst()));
    QCOMPARE(fileBytes(eventFile()), bytes);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 2);

    // Nor a file that is no GDBM file at all.
    running.reset();
    const QByteArray notes("Tue 10:30 Dentist\nThu 18:00 Choir\n");
    QVERIFY(writeFileBytes(eventFile(), notes));
    QCOMPARE(repairEventFile(path(), Today).status, 1);
    QCOMPARE(fileBytes(eventFile()), notes);
    QVERIFY(writeFileBytes(eventFile(), bytes));

    // Nor where others may write: the program itself writes nothing there.
    QVERIFY(QFile::setPermissions(dir_->path(), QFileDevice::Permissions(0x7777)));
    const RepairReport shared = repairEventFile(path(), Today);
    QCOMPARE(shared.status, 1);
    QVERIFY2(shared.lines.constFirst().contains(QStringLiteral("may be written by others")),
             qPrintable(shared.lines.constFirst()));
    QCOMPARE(fileBytes(eventFile()), bytes);
}

QTEST_GUILESS_MAIN(TestRepair)
#include "tst_repair.moc"
