// Saving into a full disk: a child whose file size is limited (RLIMIT_FSIZE, SIGXFSZ ignored)
// saves, one event or one batch at a time, until the file cannot grow. The save that does not fit
// returns -1; every event stored before it, by the child or earlier, is still there, readable
// without a repair, and of a batch that did not fit none is stored.
#include "reliabilityfixture.h"

#include "store/diagnostics.h"
#include "support/limitedchild.h"

#include <QtTest>

#include <algorithm>
#include <vector>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

Event large(int serial)
{
    // Big records, so that the limit is met after a few saves.
    Event event(2024, 10, 1 + serial % 28, QStringLiteral("%1 ").arg(serial) + QString(3000, QLatin1Char('x')), 9, 0);
    event.addNotify(serial);
    return event;
}

} // namespace

class TestDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void saveFailsWhenTheFileCannotGrow_data();
    void saveFailsWhenTheFileCannotGrow();
};

void TestDiskFull::saveFailsWhenTheFileCannotGrow_data()
{
    QTest::addColumn<int>("batchSize"); // 0: one save() at a time
    QTest::addColumn<int>("room");      // bytes the file may grow by
    QTest::newRow("single saves") << 0 << 64 * 1024;
    QTest::newRow("batches of 7") << 7 << 64 * 1024;
    QTest::newRow("one large batch") << 1000 << 64 * 1024;
    // Not even room for the copy a batch is written into.
    QTest::newRow("batch into a file that cannot be copied") << 7 << -4096;
}

void TestDiskFull::saveFailsWhenTheFileCannotGrow()
{
    QFETCH(int, batchSize);
    QFETCH(int, room);
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QMap<int, QByteArray> stored;
    for (int serial = 0; serial < 5; ++serial) {
        Event event = large(serial);
        QCOMPARE(event.save(), 0);
        stored.insert(event.key(), event.encode());
    }
    const qint64 sizeBefore = QFileInfo(run.eventFile()).size();
    const qint64 limit = sizeBefore + room;

    const ChildOutcome saving = runSizeLimitedChild(limit, [&](const TellParent &tell) {
        // "S id serial" for each event whose save (or batch) returned 0, "F" for the first that
        // returned -1.
        for (int serial = 100; serial < 1100;) {
            std::vector<Event> events;
            for (int n = 0; n < std::max(batchSize, 1); ++n)
                events.push_back(large(serial++));
            std::vector<DbBatchItem> items;
            for (Event &event : events)
                items.push_back({&event, event.encode()});
            int stored = -1;
            const int result = batchSize == 0 ? events.front().save() : dbSaveBatch(items, &stored);
            // A batch that failed says that none of it is stored.
            if (batchSize > 0 && stored != (result == 0 ? batchSize : 0))
                return 6;
            if (result != 0) {
                tell("F " + QByteArray::number(result) + '\n');
                return result == -1 ? 0 : 4;
            }
            for (const Event &event : events)
                tell("S " + QByteArray::number(event.key()) + ' ' +
                     event.comment().split(QLatin1Char(' ')).first().toLatin1() + '\n');
        }
        return 5; // never full
    });
    QVERIFY2(saving.exited, "the saving copy crashed");
    QCOMPARE(saving.exitCode, 0);
    const QByteArray &reports = saving.said;
    QVERIFY2(reports.endsWith("F -1\n"), reports.constData());

    int savedByChild = 0;
    for (const QByteArray &line : reports.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "S") {
            stored.insert(fields[1].toInt(), large(fields[2].toInt()).encode());
            ++savedByChild;
        }
    }
    // The smallest batch and a single save fit a few times; the large batch, and anything that
    // needs a copy that does not fit, not at all.
    QCOMPARE(savedByChild > 0, batchSize < 1000 && room > 0);
    QVERIFY(QFileInfo(run.eventFile()).size() <= std::max(limit, sizeBefore));
    QCOMPARE(QFileInfo(run.eventFile()).dir().entryList({QStringLiteral("Event.gdbm.new-*")}), QStringList());

    bool ok = false;
    const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile(), &ok);
    QVERIFY2(ok, "the file does not open or cannot be read through after the failed save");
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(records.value(idKeyBytes(it.key())) == it.value(),
                 qPrintable(QStringLiteral("record %1").arg(it.key())));
    // Nothing of the batch that did not fit; a single save that failed may leave its record.
    if (batchSize > 0)
        QCOMPARE(bookkeepingOf(records).liveIds.size(), stored.size());

    // With room again, the store goes on where it was.
    Event after = large(9999);
    QCOMPARE(after.save(), 0);
    QVERIFY(!stored.contains(after.key()));
    QCOMPARE(rawRecords(run.eventFile()).value(idKeyBytes(after.key())), after.encode());
}

QTEST_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
