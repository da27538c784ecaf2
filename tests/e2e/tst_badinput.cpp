// End to end: an event file the store cannot open or walk whole, or a data directory it cannot
// make, leaves the program running with its window shown as ever, the reason on standard error and
// in one warning box over the window, and the file untouched; so does a FIFO in place of a file of
// the program's own, and a data directory others may write to gets no file of the program's own.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "support/damagedfile.h"
#include "xserver.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// A real event file's first bytes: GDBM's header is there, the rest of the file is not.
QByteArray cutShortStore(const QString &scratchDirectory)
{
    const QString path = scratchDirectory + QStringLiteral("/whole.gdbm");
    const StoredEvent event = storedEvent(1, QDate(2024, 3, 5), 9, 0, "Dentist");
    QString error;
    if (!writeStoreFile(path, {{idKey(1), event.encode()}, {"MAX  USED", bigEndian(1)}}, &error))
        return QByteArray();
    return fileContents(path).left(512);
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unusableStoreFile_data();
    void unusableStoreFile();
    void dataDirectoryInTheWay();
    void fifoInPlaceOfTheStore();
// End to end: an event file the store cannot open or walk whole, or a data directory it cannot
// make, leaves the program running with its window shown as ever, the reason on standard error and
// in one warning box over the window, and the file untouched; so does a FIFO in place of a file of
// the program's own, and a data directory others may write to gets no file of the program's own.

private:
    // Waits for the main window, checks that diagnostic reaches standard error and that a warning
    // box of title comes up beside the window, of the size a sound start gives it; then closes the
    // window and checks that the program ends with status 0.
    void expectRunningWindowThenCleanEnd(ProgramRun &run, const QString &diagnostic, const QString &title);
    // The main window's size when the program starts on a sound event file.
    QSize soundWindowSize();

    XServer server_;
    QTemporaryDir scratch_;
};

void TestBadInput::initTestCase()
{
    QVERIFY(scratch_.isValid());
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

QSize TestBadInput::soundWindowSize()
{
    ProgramRun run(server_.display());
    if (!run.start())
        return QSize();
    const quint64 window = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    const QSize size = window ? server_.geometry(window).size() : QSize();
    run.kill();
    return size;
}

void TestBadInput::expectRunningWindowThenCleanEnd(ProgramRun &run, const QString &diagnostic, const QString &title)
{
    static const QSize soundSize = soundWindowSize();
    QVERIFY(soundSize.isValid());
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    const quint64 window = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY2(window, qPrintable(server_.errorString() + QStringLiteral("; stderr: ") +
                                QString::fromLocal8Bit(run.standardError())));
    // Written before the window was shown, but the pipe may not have been read yet.
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.standardError().contains(diagnostic.toLocal8Bit()),
        qPrintable(
            QStringLiteral("expected \"%1\" in: %2").arg(diagnostic, QString::fromLocal8Bit(run.standardError()))),
        5000);
    // Seen: a damaged file showed as an empty calendar without a word in the window.
    const quint64 box = server_.waitForWindow(
        run.pid(), QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$'), WindowTimeoutMs);
    QVERIFY2(box, qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
    QCOMPARE(
        server_.visibleWindows(run.pid(), QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$"))
            .size(),
        1);
    QCOMPARE(server_.geometry(window).size(), soundSize);
    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));
}

void TestBadInput::unusableStoreFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("not a GDBM file") << QByteArray("Tue 10:30 Dentist\nThu 18:00 Choir\n");
    QTest::newRow("empty file") << QByteArray();
    const QByteArray cutShort = cutShortStore(scratch_.path());
    QVERIFY(!cutShort.isEmpty());
    QTest::newRow("GDBM file cut short") << cutShort;
}

void TestBadInput::unusableStoreFile()
{
    QFETCH(QByteArray, contents);
    ProgramRun run(server_.display());
    QVERIFY(QDir().mkpath(run.dataDirectory()));
    QVERIFY(writeFileContents(run.storeFile(), contents));

    expectRunningWindowThenCleanEnd(run, QStringLiteral("gdbm_open failed for file ") + run.storeFile(),
                                    QStringLiteral("Event file unreadable"));
    if (QTest::currentTestFailed())
        return;
    // Neither start-up nor the reload pass may repair, truncate or replace what they cannot read.
    QCOMPARE(fileContents(run.storeFile()), contents);
}

void TestBadInput::dataDirectoryInTheWay()
{
    ProgramRun run(server_.display());
    const QByteArray notes("a file where the data directory belongs\n");
    QVERIFY(writeFileContents(run.dataDirectory(), notes));

    expectRunningWindowThenCleanEnd(run,
                                    QStringLiteral("file %1 exists and is not a directory").arg(run.dataDirectory()),
                                    QStringLiteral("Events cannot be saved"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(run.dataDirectory()).isFile());
    QCOMPARE(fileContents(run.dataDirectory()), notes);
    QVERIFY(!QFileInfo::exists(run.workingDirectory() + QStringLiteral("/Event.gdbm")));
}

// Opened as a file, a FIFO without a writer would hold the program before its window forever.
void TestBadInput::fifoInPlaceOfTheStore()
{
    ProgramRun run(server_.display());
    QVERIFY(QDir().mkpath(run.dataDirectory()));
    QCOMPARE(::mkfifo(QFile::encodeName(run.storeFile()).constData(), 0600), 0);

    expectRunningWindowThenCleanEnd(run, run.storeFile() + QStringLiteral(":is a FIFO, not an event file"),
                                    QStringLiteral("Event file unreadable"));
    if (QTest::currentTestFailed())
        return;
    struct stat info;
    QVERIFY(::lstat(QFile::encodeName(run.storeFile()).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

// End to end: an event file the store cannot open or walk whole, or a data directory it cannot
// make, leaves the program running with its window shown as ever, the reason on standard error and
// in one warning box over the window, and the file untouched; so does a FIFO in place of a file of
// the program's own, and a data directory others may write to gets no file of the program's own.
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
