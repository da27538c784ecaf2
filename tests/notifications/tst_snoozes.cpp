// Tests of the snooze file: a snooze outlives the program, comes once, and not after a week.
#include "events/reminderschedule.h"
#include "notifications/snoozes.h"
#include "store/diagnostics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {
// Writes snoozes through one SnoozeFile and reads them through another on the same path, which
// plays a restart of the program. Times are milliseconds since the epoch and are passed in, so no
// test waits for a real clock. Damaged files are written by hand and must be refused, reported and
// left as they were.
constexpr qint64 Minute = 60 * 1000;
constexpr qint64 Day = 24 * 60 * Minute;
constexpr qint64 Noon = 1709640000000; // 2024-03-05 12:00 UTC

// The original due time lies five minutes before the moment: Noon + 5 minutes gives a notice due
// at Noon. The record holds a zero byte and a line end to test the file's encoding; the length 9
// is needed because the zero would otherwise end the string.
Snooze snooze(qint64 moment, int key, const QString &text)
{
    return {moment, 5, {key, QByteArray("\0\1record\n", 9) + QByteArray::number(key), moment - 5 * Minute, text}};
}
} // namespace

class TestSnoozes : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so none sees another's file.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = QFile::encodeName(dir_->path()) + "/snoozed";
    }

    void outlivesTheProgramAndComesOnce()
    {
        {
            SnoozeFile file(path_);
            // No file exists yet, which must count as success.
            QVERIFY(file.load());
            // The later one is added first, so nextMoment() cannot simply return the first entry.
            QVERIFY(file.add(snooze(Noon + 60 * Minute, 2, QStringLiteral("later"))));
            QVERIFY(file.add(snooze(Noon + 5 * Minute, 1, QStringLiteral("Zahnarzt: Größe\nline two"))));
        }
        struct stat status
        {
        };
        QCOMPARE(::stat(path_.constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);

        SnoozeFile restarted(path_);
        QVERIFY(restarted.load());
        QCOMPARE(restarted.nextMoment(), Noon + 5 * Minute);
        QCOMPARE(restarted.takeDue(Noon + 5 * Minute - 1).size(), 0);
        const QList<Snooze> due = restarted.takeDue(Noon + 5 * Minute);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).notice.key, 1);
        QCOMPARE(due.at(0).notice.text, QStringLiteral("Zahnarzt: Größe\nline two"));
        QCOMPARE(due.at(0).notice.record, QByteArray("\0\1record\n1", 10));
        QCOMPARE(due.at(0).notice.due, Noon);
        QCOMPARE(due.at(0).minutes, 5);

        // Taken out before it is shown: a later start does not show it again.
        SnoozeFile again(path_);
        QVERIFY(again.load());
        QCOMPARE(again.snoozes().size(), 1);
        QCOMPARE(again.takeDue(Noon + 2 * Day).size(), 1);
        // Taking the last snooze removes the file.
        QVERIFY(!QFile::exists(QString::fromLocal8Bit(path_)));
    }

    void notShownAfterAWeek()
    {
        SnoozeFile file(path_);
        QVERIFY(file.add(snooze(Noon, 1, QStringLiteral("old"))));
        QVERIFY(file.add(snooze(Noon + Minute, 2, QStringLiteral("within"))));
        DiagnosticCapture capture;
        // Seven days and 30 seconds after Noon: the first is 30 seconds too old, the second 30
        // seconds within the week. Age counts from the snoozed moment, not from the notice's
        // earlier due time.
        const QList<Snooze> due = file.takeDue(Noon + ReminderSchedule::CatchUpDays * Day + 30 * 1000);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).notice.key, 2);
        QVERIFY2(capture.text().contains("1 snoozed notice(s) more than 7 days old"), capture.text().constData());
    }

    void damagedContentIsReported_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("foreign") << QByteArray("[Desktop Entry]\n");
        QTest::newRow("a damaged line") << QByteArray("velmorin snoozed 1\n2024-03-05T12:00:00.000Z x\n");
        // The right first line, but cut off before its line end.
        QTest::newRow("no line end") << QByteArray("velmorin snoozed 1");
    }

    void damagedContentIsReported()
    {
        QFETCH(QByteArray, contents);
        QFile out(QString::fromLocal8Bit(path_));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(contents);
        out.close();
        DiagnosticCapture capture;
        SnoozeFile file(path_);
        QVERIFY(!file.load());
        QCOMPARE(file.snoozes().size(), 0);
        QVERIFY2(capture.text().contains(path_ + ": "), capture.text().constData());
        QVERIFY(out.open(QIODevice::ReadOnly));
        // A failed load must not overwrite or delete what it could not read.
        QCOMPARE(out.readAll(), contents);
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray path_;
};

QTEST_GUILESS_MAIN(TestSnoozes)
#include "tst_snoozes.moc"
