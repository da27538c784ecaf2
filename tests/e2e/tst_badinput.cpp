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
    void ownFilesInTheWay_data();
    void ownFilesInTheWay();
    void damagedStoreIsTold();

private:
    // Waits for the main window, checks that diagnostic reaches standard error and, unless title
    // is empty, that one warning box of that title comes up beside the window, whose size stays
    // what a sound start gives it; then closes the window and checks that the program ends with
    // status 0.
    void expectRunningWindowThenCleanEnd(ProgramRun &run, const QString &diagnostic, const QString &title = QString());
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
    const ShownWindow window = startAndWaitForWindow(server_, run);
    if (!window)
        qWarning("%s", window.failure.constData());
    const QSize size = window ? server_.geometry(window).size() : QSize();
    run.kill();
    return size;
}

void TestBadInput::expectRunningWindowThenCleanEnd(ProgramRun &run, const QString &diagnostic, const QString &title)
{
    static const QSize soundSize = soundWindowSize();
    QVERIFY(soundSize.isValid());
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());
    // Written before the window was shown, but the pipe may not have been read yet.
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.standardError().contains(diagnostic.toLocal8Bit()),
        qPrintable(
            QStringLiteral("expected \"%1\" in: %2").arg(diagnostic, QString::fromLocal8Bit(run.standardError()))),
        5000);
    if (!title.isEmpty()) {
        // Seen: a damaged file showed as an empty calendar without a word in the window.
        const QString name = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
        QVERIFY2(server_.waitForWindow(run.pid(), name, WindowTimeoutMs),
                 qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
        QCOMPARE(server_.visibleWindows(run.pid(), name).size(), 1);
    }
    QCOMPARE(server_.geometry(window).size(), soundSize);
    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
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

void TestBadInput::ownFilesInTheWay_data()
{
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<QString>("diagnostic");
    QTest::addColumn<QStringList>("leftThere");
    QTest::addColumn<QString>("warning"); // the title of the window's warning box; none when empty
    QTest::newRow("FIFO in place of the lock")
        << QStringLiteral("Event.gdbm.lock") << 0755 << QStringLiteral("Event.gdbm.lock (is a FIFO)")
        << QStringList{QStringLiteral("Event.gdbm"), QStringLiteral("Event.gdbm.lock"),
                       QStringLiteral("reminded-until")}
        << QString();
    QTest::newRow("FIFO at the mark's old temporary name")
        << QStringLiteral("reminded-until.new") << 0755 << QString()
        << QStringList{QStringLiteral("Event.gdbm"), QStringLiteral("reminded-until"),
                       QStringLiteral("reminded-until.new")}
        << QString();
    QTest::newRow("data directory others may write")
        << QString() << 0777 << QStringLiteral("may be written by others (mode 0777); nothing is written there")
        << QStringList{QStringLiteral("Event.gdbm")} << QStringLiteral("Events cannot be saved");
}

void TestBadInput::ownFilesInTheWay()
{
    QFETCH(QString, fifo);
    QFETCH(int, directoryMode);
    QFETCH(QString, diagnostic);
    QFETCH(QStringList, leftThere);
    QFETCH(QString, warning);
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(1, QDate(2024, 3, 5), 9, 0, "Dentist")}, &error),
             qPrintable(error));
    if (!fifo.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(run.dataDirectory() + QLatin1Char('/') + fifo).constData(), 0600), 0);
    QCOMPARE(::chmod(QFile::encodeName(run.dataDirectory()).constData(), mode_t(directoryMode)), 0);

    expectRunningWindowThenCleanEnd(run, diagnostic, warning);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QDir(run.dataDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             leftThere);
    if (!fifo.isEmpty()) {
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(run.dataDirectory() + QLatin1Char('/') + fifo).constData(), &info) == 0 &&
                S_ISFIFO(info.st_mode));
    }
}

// A file that opens, but whose walk comes back to a key: only part of its events can be read.
void TestBadInput::damagedStoreIsTold()
{
    ProgramRun run(server_.display());
    QList<StoredEvent> events;
    for (int n = 1; n <= 300; ++n)
        events << storedEvent(1, QDate(2030, 1 + n % 12, 1 + n % 28), 9, 0, "event " + QByteArray::number(n));
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), events, &error), qPrintable(error));
    QByteArray bytes = fileContents(run.storeFile());
    QVERIFY(makeKeyStandTwice(bytes, 300, [&events](int id) { return events.at(id - 1).encode().size(); }));
    QVERIFY(writeFileContents(run.storeFile(), bytes));

    expectRunningWindowThenCleanEnd(run, QStringLiteral("velmorin: The event file %1 is damaged").arg(run.storeFile()),
                                    QStringLiteral("Event file damaged"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(fileContents(run.storeFile()), bytes);
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
