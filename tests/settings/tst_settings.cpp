// Tests of the settings file: reading what users and other versions write, refusing what is not
// ours, and replacing it atomically without losing a concurrent change.
#include "settings/settings.h"
#include "store/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// WriteOnly truncates, so the file afterwards holds exactly contents. A short write counts as
// failure, and the file is closed when the local QFile goes out of scope, before a test reads it
// back.
bool writeFile(const QByteArray &path, const QByteArray &contents)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A file that cannot be opened reads as "<missing>", so a comparison tells it apart from an empty
// file.
QByteArray readFile(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A path that
// cannot be examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const QByteArray &path)
{
    struct stat status
    {
    };
    return ::stat(path.constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

// Each test works on a settings path in a temporary directory of its own. Reading is tested
// through readSettings() and loadSettings(), changing through updateSettings(), which hands the
// current settings to a function and writes what it leaves in them. Refusals are checked from both
// sides: the reason given, and the file left as it was.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. Assigning dir_ destroys the
    // previous directory with its contents; path_ is only a name at this point, and a test that
    // needs the file writes it.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        path_ = QFile::encodeName(dir_->path()) + "/settings";
    }

    void readsWhatIsWritten_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("notifications");
        QTest::addColumn<QByteArray>("syncFolder");
        QTest::addColumn<QByteArray>("problem"); // a part of the reason, empty for a sound file

        QTest::newRow("as the program writes it")
            << QByteArray("# velmorin's settings\nnotifications = on\nsync-folder = /home/ann/sync\n") << true
            << QByteArray("/home/ann/sync") << QByteArray();
        QTest::newRow("by hand: no blanks, CR LF, comments, blank lines")
            << QByteArray("\r\n  # mine\r\nnotifications=on\r\n\r\n") << true << QByteArray() << QByteArray();
        // The bytes 0xe9 are not valid UTF-8 here, so the folder must come back byte for byte,
        // without passing through a decoded string.
        QTest::newRow("a path that is not UTF-8, blanks inside")
            << QByteArray("sync-folder = /home/\xe9t\xe9/my sync\n") << false << QByteArray("/home/\xe9t\xe9/my sync")
            << QByteArray();
        // An unknown key is no problem, and the known settings beside it still count.
        QTest::newRow("a key of a newer version")
            << QByteArray("notifications = on\nsnooze-choices = 5 10\n") << true << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
        QTest::newRow("foreign text") << QByteArray("[Desktop Entry]\nName=x\n") << false << QByteArray()
                                      << QByteArray("line 1 is no \"key = value\"");
        QTest::newRow("a bad key") << QByteArray("Notifications = on\n") << false << QByteArray()
                                   << QByteArray("line 1 is no");
        // Neither line wins: the first says on, yet the expected value is the default, false.
        QTest::newRow("a setting twice") << QByteArray("notifications = on\nnotifications = off\n") << false
                                         << QByteArray() << QByteArray("line 2 sets notifications a second time");
        QTest::newRow("a bad on/off") << QByteArray("notifications = yes\n") << false << QByteArray()
                                      << QByteArray("on or off, not \"yes\"");
        QTest::newRow("a relative sync folder") << QByteArray("notifications = on\nsync-folder = sync\n") << false
                                                << QByteArray() << QByteArray("line 2: sync-folder is an absolute");
        // The length is given because the text holds a NUL, where a plain conversion would stop:
        // 19 bytes for the first line with its line feed, then the NUL and 0x01 make 21.
        QTest::newRow("binary") << QByteArray("notifications = on\n\0\x01", 21) << false << QByteArray()
                                << QByteArray("NUL");
        // All 70002 bytes form a single comment, so nothing but the size can be the reason for
        // refusing it.
        QTest::newRow("too large") << QByteArray("# ") + QByteArray(70000, 'x') << false << QByteArray()
                                   << QByteArray("too large");
    }

    void readsWhatIsWritten()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, notifications);
        QFETCH(QByteArray, syncFolder);
        QFETCH(QByteArray, problem);
        QVERIFY(writeFile(path_, contents));

        const SettingsRead read = readSettings(path_);
        QVERIFY(read.exists);
        QCOMPARE(read.settings.notifications, notifications);
        QCOMPARE(read.settings.syncFolder, syncFolder);
        // Every text contains the empty one, so a sound file needs an exact comparison; contains()
        // would let an unexpected problem pass.
        if (problem.isEmpty())
            QCOMPARE(read.problem, QByteArray());
        else
            QVERIFY2(read.problem.contains(problem), read.problem.constData());
        // Reading must leave the file untouched, also when it is refused.
        QCOMPARE(readFile(path_), contents);
    }

    void missingFileIsTheDefaults()
    {
        const SettingsRead read = readSettings(path_);
        // A missing and an empty file both read without a problem; exists is what tells them
        // apart.
        QVERIFY(!read.exists);
        QVERIFY(read.problem.isEmpty());
        QCOMPARE(read.settings, Settings());
    }

    // None of these may block the read or be followed.
    void refusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << QByteArray("not a regular file");
        QTest::newRow("directory") << QStringLiteral("directory") << QByteArray("not a regular file");
        QTest::newRow("symbolic link") << QStringLiteral("link") << QByteArray("symbolic link");
    }

    void refusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, problem);
        // The link's target is a sound file that says on. Were the link followed, the settings
        // would differ from the defaults and the comparison below would fail.
        const QByteArray target = QFile::encodeName(dir_->path()) + "/elsewhere";
        QVERIFY(writeFile(target, "notifications = on\n"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path_.constData(), 0600), 0);
        else if (kind == QLatin1String("directory"))
            QCOMPARE(::mkdir(path_.constData(), 0700), 0);
        else
            QCOMPARE(::symlink(target.constData(), path_.constData()), 0);

        // The capture has to be in place before loadSettings(), which returns only settings and
        // reports the reason as a diagnostic.
        DiagnosticCapture capture;
        const Settings settings = loadSettings(path_);
        QCOMPARE(settings, Settings());
        QVERIFY2(capture.text().contains(path_ + ": ") && capture.text().contains(problem) &&
                     capture.text().contains("the default settings are used"),
                 capture.text().constData());
        QString error;
        // An update must not put a new file in place of something it could not read; it fails and
        // asks the user to act.
        QVERIFY(!updateSettings(
            path_, [](Settings &s) { s.notifications = true; }, &error));
        QVERIFY2(error.contains(QLatin1String("correct or remove it")), qPrintable(error));
        QCOMPARE(readFile(target), QByteArray("notifications = on\n"));
    }

    void updateKeepsWhatItDoesNotChange()
    {
        QVERIFY(writeFile(path_, "sync-folder = /home/\xe9t\xe9/sync\nsnooze-choices = 5 10\n"));
        QVERIFY(::chmod(path_.constData(), 0644) == 0);
        QString error;
        QVERIFY2(updateSettings(
                     path_, [](Settings &s) { s.notifications = true; }, &error),
                 qPrintable(error));
        // The whole text is compared, which also fixes the order: the header, the known settings,
        // then the unknown key with its value intact.
        QCOMPARE(readFile(path_), QByteArray("# velmorin's settings: one \"key = value\" a line\n"
                                             "notifications = on\n"
                                             "sync-folder = /home/\xe9t\xe9/sync\n"
                                             "snooze-choices = 5 10\n"));
        // The file was 0644 before the update; its replacement is private whatever the old mode
        // was.
        QCOMPARE(modeOf(path_), mode_t(0600));
        QVERIFY(QDir(dir_->path()).entryList(QDir::Files).size() == 1); // no temporary left

        const SettingsRead read = readSettings(path_);
        QVERIFY(read.problem.isEmpty());
        QCOMPARE(read.settings.syncFolder, QByteArray("/home/\xe9t\xe9/sync"));
        QVERIFY(read.settings.notifications);
    }

    void refusesValuesTheFileCannotHold_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("why");
        // Written as it stands, this value would add a second line that turns notifications on.
        QTest::newRow("line break") << QByteArray("/home/ann/a\nnotifications = on") << QStringLiteral("line break");
        // Only the blank at the end is at fault: a path with blanks inside is read back whole in
        // readsWhatIsWritten().
        QTest::newRow("trailing blank") << QByteArray("/home/ann/sync ") << QStringLiteral("blank");
        QTest::newRow("relative") << QByteArray("sync") << QStringLiteral("absolute path");
        // Seven bytes of path, the NUL and the b make 9; without the length the value would end at
        // the NUL.
        QTest::newRow("NUL") << QByteArray("/home/a\0b", 9) << QStringLiteral("NUL");
    }

    void refusesValuesTheFileCannotHold()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, why);
        QVERIFY(writeFile(path_, "notifications = off\n"));
        QString error;
        QVERIFY(!updateSettings(
            path_, [&folder](Settings &s) { s.syncFolder = folder; }, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
        QCOMPARE(readFile(path_), QByteArray("notifications = off\n"));
    }

    void writesNothingWhereItMayNot()
    {
        const QByteArray shared = QFile::encodeName(dir_->path()) + "/shared";
        QCOMPARE(::mkdir(shared.constData(), 0700), 0);
        // The umask can take bits away from mkdir()'s mode, so chmod() sets the open mode exactly.
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        QString error;
        QVERIFY(!updateSettings(
            shared + "/settings", [](Settings &s) { s.notifications = true; }, &error));
        QVERIFY2(error.contains(QLatin1String("may be written by others")), qPrintable(error));
        QCOMPARE(QDir(QString::fromLocal8Bit(shared)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
    }

    void makesTheFolderOnlyForAChange()
    {
        const QByteArray folder = QFile::encodeName(dir_->path()) + "/.velmorin";
        QString error;
        // Off is already the default, so this update succeeds with nothing to write and must not
        // create the folder. The next one changes a value and creates it with mode 0700.
        QVERIFY(updateSettings(
            folder + "/settings", [](Settings &s) { s.notifications = false; }, &error));
        QVERIFY(!QFile::exists(QString::fromLocal8Bit(folder)));
        QVERIFY2(updateSettings(
                     folder + "/settings", [](Settings &s) { s.notifications = true; }, &error),
                 qPrintable(error));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QVERIFY(readSettings(folder + "/settings").settings.notifications);
    }

    // Two copies changing different settings at once: each change is made on what the other
    // wrote, so neither is lost.
    void concurrentChangesBothCount()
    {
        QString error;
        // Neither loop touches notifications, so this value must survive all the writes of both
        // processes.
        QVERIFY(updateSettings(
            path_, [](Settings &s) { s.notifications = true; }, &error));
        constexpr int rounds = 60;
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child uses no test macros, as a failed one would return into the test runner a
        // second time. It leaves by _exit(), which runs no destructors, so the temporary directory
        // stays for the parent.
        if (child == 0) {
            for (int i = 1; i <= rounds; ++i)
                updateSettings(
                    path_,
                    [i](Settings &s) {
                        s.otherKeys = {{"count", QByteArray::number(i)}};
                    },
                    nullptr);
            ::_exit(0);
        }
        for (int i = 1; i <= rounds; ++i)
            QVERIFY(updateSettings(
                path_, [i](Settings &s) { s.syncFolder = "/f" + QByteArray::number(i); }, &error));
        int status = 0;
        // The child's last write must be done before the result is read.
        QCOMPARE(::waitpid(child, &status, 0), child);
        const Settings settings = readSettings(path_).settings;
        // Both loops end at 60, so /f60 and 60 must both stand whichever process finishes last.
        // Had the parent's last update started from settings read before the child's last write,
        // count would have fallen back to 59.
        QCOMPARE(settings.syncFolder, QByteArray("/f") + QByteArray::number(rounds));
        // value(0) gives an empty pair when the list is empty, so a lost key fails the comparison
        // instead of reading out of range.
        QCOMPARE(settings.otherKeys.value(0).second, QByteArray::number(rounds));
        QVERIFY(settings.notifications);
    }

    void besideTheEventFile()
    {
        QCOMPARE(settingsPath("/home/ann/.velmorin/Event.gdbm"), QByteArray("/home/ann/.velmorin/settings"));
        // Without a folder in the event file's path the result stays relative, not "/settings".
        QCOMPARE(settingsPath("Event.gdbm"), QByteArray("settings"));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Kept as bytes, the form in which the settings functions take a path; it lies inside dir_ and
    // is set anew with it.
    QByteArray path_;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
