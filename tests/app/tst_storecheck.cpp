// The main window's store check: what it finds wrong with the event file and its folder, the one
// warning box of a run, and that the window itself stays as it is.
#include "app/remind.h"
#include "app/remindernotice.h"
#include "app/storecheck.h"
#include "dates/clock.h"
#include "events/event.h"
#include "store/diagnostics.h"
#include "store/store.h"
#include "support/damagedfile.h"
#include "support/rawstore.h"
#include "support/unprivileged.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a real event file below a temporary HOME, spoils the file or its folder in one chosen
// way, and checks what the main window's store check reports. A test calls makeStore() first,
// because that points the store at the new folder, and creates its Remind window afterwards. The
// problem is then read directly through storeProblem(), caught by a presenter during heartBeat(),
// or seen as the warning box over the shown window. Clock, presenters and store folder are shared
// by the whole program; init() and cleanup() set and reset them around each test.
enum class Fault { None, KeyTwice, Unreadable, Foreign, FolderOpenToOthers, HomeIsAFile, FolderNotWritable };

// The same id gives the same bytes each time, which makeStore() relies on when it asks again for a
// record's size. Days stay within 1 to 28, so they exist in every month: id 30 gives 3 July,
// 06:30.
QByteArray eventRecord(int id)
{
    return Event(2026, 1 + id % 12, 1 + id % 28, QStringLiteral("event %1").arg(id), id % 24, id % 60).encode();
}

} // namespace

// Lets Fault be used as a test data column. The macro has to stand at global scope, hence after
// the unnamed namespace is closed.
Q_DECLARE_METATYPE(Fault)

class TestStoreCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void problemNamesItsCause_data();
    void problemNamesItsCause();
    void toldOncePerRun();
    void boxOverTheWindowLeavesItAsItIs();

private:
    // A HOME with an event file of 300 events below it, damaged as fault says; the store is
    // pointed at its data folder.
    void makeStore(Fault fault);
    // The data folder lies two levels below the temporary folder, so that "home" itself can be
    // made a plain file.
    QString dataDirectory() const { return home_->filePath(QStringLiteral("home/.velmorin")); }
    QString eventFile() const { return dataDirectory() + QStringLiteral("/Event.gdbm"); }

    // Made anew for each test; destroying it deletes the folder with all that makeStore() put
    // there.
    std::unique_ptr<QTemporaryDir> home_;
};

void TestStoreCheck::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // Others may pass through, so that a check as nobody meets the file or folder itself.
    QVERIFY(::chmod(QFile::encodeName(home_->path()).constData(), 0755) == 0);
    // A fixed present, so that what falls due among the 300 events does not depend on the day the
    // test runs.
    setClockSource([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
    // Swallows reminders, so a heartbeat that finds an event due opens no box in the midst of a
    // store test.
    setReminderPresenter([](const Event &, const QString &) {});
}

void TestStoreCheck::cleanup()
{
    setStoreProblemPresenter({});
    setReminderPresenter({});
    setClockSource({});
    // The store lets go of the folder before the next line deletes it.
    dbResetForTests();
    home_.reset();
}

void TestStoreCheck::makeStore(Fault fault)
{
    const QByteArray home = QFile::encodeName(home_->filePath(QStringLiteral("home")));
    const QByteArray folder = QFile::encodeName(dataDirectory());
    // With a plain file in the place of HOME, the data folder below it can neither exist nor be
    // created.
    if (fault == Fault::HomeIsAFile) {
        QVERIFY(writeFileBytes(QFile::decodeName(home), "not a folder\n"));
    } else {
        QVERIFY(::mkdir(home.constData(), 0755) == 0 && ::mkdir(folder.constData(), 0755) == 0);
        QVERIFY(writeRecordFile(eventFile(), 300, eventRecord));
        // The sound file is read back, changed in memory and written out whole; without a fault in
        // its content the same bytes return.
        QByteArray bytes = fileBytes(eventFile());
        if (fault == Fault::KeyTwice)
            QVERIFY(makeKeyStandTwice(bytes, 300, [](int id) { return eventRecord(id).size(); }));
        // Replaces the whole content with 9000 bytes of plain text, which do not start with a GDBM
        // magic number.
        if (fault == Fault::Foreign)
            bytes = QByteArray("Tue 10:30 Dentist\n").repeated(500);
        QVERIFY(writeFileBytes(eventFile(), bytes));
        // Modes are changed only after the last write: a file of mode 0 could not be opened for
        // writing by an ordinary user, nor could a file be created in a folder of mode 0555.
        QVERIFY(::chmod(QFile::encodeName(eventFile()).constData(), fault == Fault::Unreadable ? 0 : 0600) == 0);
        if (fault == Fault::FolderOpenToOthers)
            QVERIFY(::chmod(folder.constData(), 0777) == 0);
        if (fault == Fault::FolderNotWritable)
            QVERIFY(::chmod(folder.constData(), 0555) == 0);
        // What the check meets as nobody is nobody's own, so that only the mode keeps it out.
        if (::geteuid() == 0 && (fault == Fault::Unreadable || fault == Fault::FolderNotWritable)) {
            // Root passes over mode bits, so under root these two faults are checked as nobody.
            // Owning the paths, nobody is held to the owner's bits, just as an ordinary user
            // running the tests would be.
            for (const QByteArray &path : {home, folder, QFile::encodeName(eventFile())})
                QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
        }
    }
    dbResetForTests();
    // Setting the folder succeeds for each of the faults, even where it cannot exist; the trouble
    // shows only when the store is scanned.
    QCOMPARE(dbSetDirectory(folder), 0);
}

void TestStoreCheck::problemNamesItsCause_data()
{
    QTest::addColumn<Fault>("fault");
    // An empty title means that no problem is expected.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("advice");

    QTest::newRow("sound file") << Fault::None << QString() << QString() << QString();
    // Seen: a damaged file showed as an empty calendar, without a word.
    QTest::newRow("a key twice") << Fault::KeyTwice << QStringLiteral("Event file damaged")
                                 << QStringLiteral("broke off") << QStringLiteral("velmorin --repair");
    QTest::newRow("unreadable") << Fault::Unreadable << QStringLiteral("Event file unreadable")
                                << QStringLiteral("Permission denied") << QStringLiteral("chmod 600");
    // Shares its title with the file that may not be read, but the advice differs: a change of
    // mode would not help here.
    QTest::newRow("not a GDBM file") << Fault::Foreign << QStringLiteral("Event file unreadable")
                                     << QStringLiteral("Bad magic number") << QStringLiteral("velmorin --repair");
    QTest::newRow("folder others may write to")
        << Fault::FolderOpenToOthers << QStringLiteral("Events cannot be saved")
        << QStringLiteral("may be written by others") << QStringLiteral("chmod 700");
    // Seen: "No error, Read-only file system" and "(unknown error)".
    QTest::newRow("HOME is a file") << Fault::HomeIsAFile << QStringLiteral("Events cannot be saved")
                                    << QStringLiteral("exists and is not a directory:Not a directory")
                                    << QStringLiteral("writable by you");
    // Same title and advice as the row above; only the cause tells the two apart.
    QTest::newRow("folder not writable") << Fault::FolderNotWritable << QStringLiteral("Events cannot be saved")
                                         << QStringLiteral("Permission denied") << QStringLiteral("writable by you");
}

void TestStoreCheck::problemNamesItsCause()
{
    QFETCH(Fault, fault);
    QFETCH(QString, title);
    QFETCH(QString, cause);
    QFETCH(QString, advice);
    makeStore(fault);
    const QByteArray before = snapshot(eventFile());

    const DiagnosticCapture capture;
    // Declared outside the block, so the result outlives both the window and the reduced rights.
    std::optional<StoreProblem> problem;
    {
        // Rights are dropped only for the two faults that rest on permission bits. The window is
        // created after this and destroyed before it, so its whole life falls under these rights.
        const Unprivileged nobody(fault == Fault::Unreadable || fault == Fault::FolderNotWritable);
        Remind remind;
        problem = storeProblem(remind.storeScan());
    }
    QCOMPARE(problem.has_value(), !title.isEmpty());
    if (!problem)
        return;
    QCOMPARE(problem->title, title);
    QVERIFY2(problem->cause.contains(cause), qPrintable(problem->cause));
    QVERIFY2(problem->advice.contains(advice), qPrintable(problem->advice));
    // The text names what is wrong by its path.
    const QString named =
        fault == Fault::HomeIsAFile || fault == Fault::FolderOpenToOthers || fault == Fault::FolderNotWritable
            ? dataDirectory()
            : eventFile();
    QVERIFY2(problem->text.contains(named), qPrintable(problem->text));
    // The check must only report: even a damaged file has to be left exactly as it was.
    QCOMPARE(snapshot(eventFile()), before);
}

void TestStoreCheck::toldOncePerRun()
{
    makeStore(Fault::KeyTwice);
    QList<StoreProblem> told;
    // Takes the place of the warning box, so each report is counted and no window opens.
    setStoreProblemPresenter([&told](const StoreProblem &problem) { told << problem; });
    const DiagnosticCapture capture;
    Remind remind;
    remind.heartBeat();
    // The damage is still there at the second beat, yet it must not be reported again.
    remind.heartBeat();
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.constFirst().title, QStringLiteral("Event file damaged"));
    // Not only in the box: standard error has it too.
    QVERIFY2(capture.text().contains("velmorin: The event file"), capture.text().constData());
}

void TestStoreCheck::boxOverTheWindowLeavesItAsItIs()
{
    makeStore(Fault::KeyTwice);
    const DiagnosticCapture capture;
    Remind remind;
    // Taken before the window is shown, to be compared once the warning is up.
    const QSize size = remind.size();
    remind.show();
    QVERIFY(QTest::qWaitForWindowExposed(&remind));
    QMessageBox *box = nullptr;
    // The box appears some time after the window does, so the search is repeated until it is found
    // and visible. The first half of the condition keeps a null result from being used.
    QTRY_VERIFY((box = remind.findChild<QMessageBox *>(QStringLiteral("storeWarning"))) && box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Event file damaged"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY(box->informativeText().contains(QStringLiteral("velmorin --repair")));
    // The window goes on as before: not blocked, the same size, its clock still ticking.
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(remind.size(), size);
    remind.heartBeat();
    // A further beat with the warning still open must not add a second box.
    QCOMPARE(remind.findChildren<QMessageBox *>().size(), 1);
    box->button(QMessageBox::Ok)->click();
    // The box is a child of the window and must be destroyed after Ok, not just hidden; that may
    // take a pass of the event loop, hence the polling.
    QTRY_VERIFY(remind.findChildren<QMessageBox *>().isEmpty());
}

QTEST_MAIN(TestStoreCheck)
#include "tst_storecheck.moc"
