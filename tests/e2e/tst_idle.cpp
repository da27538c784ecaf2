// End to end: between its minute ticks the program does nothing. Three minutes of idle running
// with 10,000 stored events cost well under a tenth of a second of CPU, and its threads start at
// most four sleeping system calls that end by timeout (the three minute ticks and one spare).
//
// It runs in wall-clock time on purpose, as idleness only shows there; VELMORIN_IDLE_SECONDS
// shortens it (the limit on timeouts then stays the same).
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QtTest>

#include <random>

#include <unistd.h>

namespace {

// The CPU time the process has used so far (all its threads), in seconds; -1 when unknown.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold spaces; the fields after it are counted.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime, stime
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// 10,000 events of every kind whose notices all come due about twelve hours from now, so that
// no reminder box opens while the program is watched.
QList<std::pair<QByteArray, QByteArray>> farEvents(const QDateTime &now)
{
    std::mt19937 random(180);
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const int hour = (now.time().hour() + 12) % 24;
    QList<std::pair<QByteArray, QByteArray>> records;
    const int count = 10000;
    for (int id = 1; id <= count; ++id) {
        StoredEvent event;
        event.type = 1 + uniform(0, 4);
        const QDate date = QDate(now.date().year(), 1, 1).addDays(uniform(0, 364));
        event.year = static_cast<quint16>(date.year());
        event.month = static_cast<quint8>(date.month());
        event.day = static_cast<quint8>(event.type == 3 ? uniform(1, 28) : date.day());
        event.day_name = static_cast<quint8>(uniform(0, 6));
        event.week_num = static_cast<quint8>(uniform(1, 5));
        event.hour = static_cast<quint8>(hour);
        event.minute = static_cast<quint8>(uniform(0, 59));
        event.comment = QByteArrayLiteral("Idle check event ") + QByteArray::number(id);
        event.notify = {uniform(0, 59), 1440, 10080};
        records.append({idKey(id), event.encode()});
    }
    records.append({QByteArrayLiteral("MAX  USED"), bigEndian(count)});
    records.append({QByteArrayLiteral("FREE LIST"), QByteArray()});
    return records;
}

// The sleeping calls in an strace log that ended by timeout, and a sample of them.
int timeouts(const QString &log, QString *sample)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.contains("(Timeout)") || line.contains("ETIMEDOUT")) {
            ++count;
            if (count <= 10)
                *sample += QString::fromLocal8Bit(line);
        }
    }
    return count;
}

} // namespace

class TestIdle : public QObject
{
    Q_OBJECT

private slots:
    void idleWithTenThousandEvents();
};

void TestIdle::idleWithTenThousandEvents()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    const int seconds = qEnvironmentVariableIsSet("VELMORIN_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("VELMORIN_IDLE_SECONDS")
                            : 180;

    XServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ProgramRun run(server.display());
    QString error;
    QVERIFY2(writeStoreFile(run.storeFile(), farEvents(QDateTime::currentDateTime()), &error), qPrintable(error));
    const ShownWindow window = startAndWaitForWindow(server, run);
    QVERIFY2(window, window.failure.constData());
    // Start-up has settled once the window is up and the first paint is done.
    QTest::qWait(2000);

    const QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("strace.log"));
    QProcess strace;
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                  QStringLiteral("trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,futex,nanosleep,"
                                 "clock_nanosleep"),
                  QStringLiteral("-p"), QString::number(run.pid())});
    QVERIFY2(strace.waitForStarted(), qPrintable(strace.errorString()));
    const double before = cpuSeconds(run.pid());
    QVERIFY(before >= 0);

    QTest::qWait(seconds * 1000);

    const double used = cpuSeconds(run.pid()) - before;
    strace.terminate(); // strace detaches on SIGTERM, and the program runs on
    QVERIFY(strace.waitForFinished(10000));
    QString sample;
    const int ended = timeouts(log, &sample);
    qInfo("CPU over %d s of idle running: %.3f s; sleeping calls ended by timeout: %d", seconds, used, ended);

    QVERIFY2(used >= 0 && used < 0.1, qPrintable(QStringLiteral("%1 s of CPU").arg(used)));
    QVERIFY2(ended >= 0, "no strace log");
    QVERIFY2(ended <= 4, qPrintable(QStringLiteral("%1 timeouts:\n").arg(ended) + sample));
    QVERIFY2(server.visibleWindows(run.pid(), QStringLiteral("Reminder")).isEmpty(), "a reminder came up");
}

QTEST_GUILESS_MAIN(TestIdle)
#include "tst_idle.moc"
