// Saving into a full disk: a child whose file size is limited (RLIMIT_FSIZE, SIGXFSZ ignored)
// saves until the file cannot grow. The save that does not fit returns -1, and every event
// stored before it, by the child or earlier, is still there.
#include "reliabilityfixture.h"

#include "store/diagnostics.h"

#include <QtTest>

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
    void saveFailsWhenTheFileCannotGrow();
};

void TestDiskFull::saveFailsWhenTheFileCannotGrow()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QMap<int, QByteArray> stored;
    for (int serial = 0; serial < 5; ++serial) {
        Event event = large(serial);
        QCOMPARE(event.save(), 0);
        stored.insert(event.key(), event.encode());
    }
    const qint64 limit = QFileInfo(run.eventFile()).size() + 64 * 1024;

    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(2);
        const DiagnosticCapture quiet;
        // "S id serial" for each save that returned 0, "F" for the first that returned -1.
        for (int serial = 100; serial < 1100; ++serial) {
            Event event = large(serial);
            const int result = event.save();
            char line[64];
            const int size = result == 0 ? std::snprintf(line, sizeof line, "S %d %d\n", event.key(), serial)
                                         : std::snprintf(line, sizeof line, "F %d\n", result);
            if (::write(channel[1], line, static_cast<size_t>(size)) != size)
                ::_exit(3);
            if (result != 0)
                ::_exit(result == -1 ? 0 : 4);
        }
        ::_exit(5); // never full
    }
    ::close(channel[1]);
    QByteArray reports;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        reports.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the saving copy crashed");
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(reports.endsWith("F -1\n"), reports.constData());

    int savedByChild = 0;
    for (const QByteArray &line : reports.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "S") {
            stored.insert(fields[1].toInt(), large(fields[2].toInt()).encode());
            ++savedByChild;
        }
    }
    QVERIFY(savedByChild > 0);
    QVERIFY(QFileInfo(run.eventFile()).size() <= limit);

    bool ok = false;
    const QMap<QByteArray, QByteArray> records = rawRecords(run.eventFile(), &ok);
    QVERIFY2(ok, "the file does not open or cannot be read through after the failed save");
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(records.value(idKeyBytes(it.key())) == it.value(),
                 qPrintable(QStringLiteral("record %1").arg(it.key())));

    // With room again, the store goes on where it was.
    Event after = large(9999);
    QCOMPARE(after.save(), 0);
    QVERIFY(!stored.contains(after.key()));
    QCOMPARE(rawRecords(run.eventFile()).value(idKeyBytes(after.key())), after.encode());
}

QTEST_MAIN(TestDiskFull)
#include "tst_diskfull.moc"
