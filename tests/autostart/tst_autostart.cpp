// Start at login: where the entry goes, what it holds, and how its state is read back.
#include "autostart/autostart.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the start-at-login functions against real files inside a temporary folder. init() points
// HOME and the XDG variables there before a test or data row runs; the functions find their
// folders through that environment, so a test hands them no path. A test then plants an installed
// entry, an autostart entry or an obstacle, switches the start at login on or off, and compares
// the file and the state read back. The escaping of the program path is tested apart from this, as
// plain text in and out.
const QString EntryName = QStringLiteral("org.velmorin.Velmorin.desktop");

// A failing check in here leaves only this helper: the calling test runs on, though it already
// counts as failed.
void writeFile(const QString &path, const QByteArray &contents)
{
    // QFile::open() creates no folders, so the missing parents have to be made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// A missing or unreadable file gives an empty array, so the caller's comparison with the expected
// text fails without a check of its own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// desktop-file-validate's complaints about the file at path; empty when it has none.
QString validationProblems(const QString &path)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // A missing validator is reported as a problem too, so the test fails on such a machine
    // instead of passing unchecked.
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-validate is missing (Debian package desktop-file-utils)");
    QProcess process;
    process.start(validator, {path});
    process.waitForFinished();
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    // Output with exit status 0 still counts as a problem, so mere warnings fail the test. The
    // output is filled in last, so that a percent sequence inside it is not taken for a place
    // marker.
    return process.exitCode() == 0 ? output : QStringLiteral("status %1: %2").arg(process.exitCode()).arg(output);
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void entryPath_data();
    void entryPath();
    void onAndOffFromInstalledEntry();
    void builtInEntryWhenNoneInstalled();
    void state_data();
    void state();
    void folderInTheWay();
    void entryModeAndWhatStandsInItsPlace_data();
    void entryModeAndWhatStandsInItsPlace();
    void execArgument_data();
    void execArgument();

private:
    // Owns the folder of the current test or row; replacing it deletes the one before, with its
    // contents.
    std::unique_ptr<QTemporaryDir> root_;
    // Only a path: init() does not create this folder, so enableAutostart() has to make it.
    QString configHome_;
};

void TestAutostart::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    configHome_ = root_->filePath(QStringLiteral("config"));
    // HOME lies in the temporary folder as well, so the fallback to .config below it stays away
    // from the real home.
    qputenv("HOME", QFile::encodeName(root_->filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_));
    // This folder does not exist until a test writes into it, so there is no installed entry by
    // default.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root_->filePath(QStringLiteral("share"))));
}

void TestAutostart::entryPath_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // The slash at the end must not be doubled: /cfg/ leads to /cfg/autostart/.
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("/cfg/") << QByteArray("/home/ann")
                                     << QStringLiteral("/cfg/autostart/") + EntryName;
    QTest::newRow("XDG_CONFIG_HOME empty")
        << QByteArray("") << QByteArray("/home/ann") << QStringLiteral("/home/ann/.config/autostart/") + EntryName;
    QTest::newRow("XDG_CONFIG_HOME relative is ignored")
        << QByteArray("cfg") << QByteArray("/home/ann") << QStringLiteral("/home/ann/.config/autostart/") + EntryName;
    // With neither variable absolute there is no place for the entry, and the path comes back
    // empty.
    QTest::newRow("nothing absolute") << QByteArray("cfg") << QByteArray("") << QString();
}

void TestAutostart::entryPath()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    // Overrides what init() has set; the next row starts from init()'s values again.
    qputenv("XDG_CONFIG_HOME", configHome);
    qputenv("HOME", home);
    QCOMPARE(autostartEntryPath(), expected);
}

void TestAutostart::onAndOffFromInstalledEntry()
{
    // An installed entry with a switched-off state of its own and a second group that must
    // keep its keys.
    const QByteArray installed = "[Desktop Entry]\nType=Application\nName=Velmorin\nExec=velmorin\n"
                                 "Icon=org.velmorin.Velmorin\nHidden=true\nX-GNOME-Autostart-enabled=false\n\n"
                                 "[Desktop Action calendar]\nName=Calendar\nExec=velmorin\nHidden=true\n";
    writeFile(root_->filePath(QStringLiteral("share/applications/")) + EntryName, installed);
    const QString entry = configHome_ + QStringLiteral("/autostart/") + EntryName;

    // The installed entry alone does not switch anything on; only one in the autostart folder
    // counts.
    QVERIFY(!autostartEnabled());
    QString error;
    QVERIFY2(enableAutostart(&error), qPrintable(error));
    QVERIFY(autostartEnabled());
    // In the first group Hidden is dropped and the switch turned to true in its old place. The
    // Hidden=true of the second group stays, so an edit that ignored group headers would fail
    // here.
    QCOMPARE(readFile(entry), QByteArray("[Desktop Entry]\nType=Application\nName=Velmorin\nExec=velmorin\n"
                                         "Icon=org.velmorin.Velmorin\nX-GNOME-Autostart-enabled=true\n\n"
                                         "[Desktop Action calendar]\nName=Calendar\nExec=velmorin\nHidden=true\n"));
    // The config folder did not exist before the call, so its mode comes from enableAutostart():
    // others may not read it.
    QCOMPARE(QFileInfo(configHome_).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());

    QVERIFY2(disableAutostart(&error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(!autostartEnabled());
    // Switching off what is already off succeeds, with no entry left to delete.
    QVERIFY2(disableAutostart(&error), qPrintable(error));
}

void TestAutostart::builtInEntryWhenNoneInstalled()
{
    QString error;
    QVERIFY2(enableAutostart(&error), qPrintable(error));
    const QString entry = autostartEntryPath();
    const QByteArray text = readFile(entry);
    // The line breaks on both sides tie the match to a whole line, so a key that merely ends in
    // Exec does not count. The path is expected without quotes, which needs a test program whose
    // path has nothing to escape.
    QVERIFY2(text.contains("\nExec=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n'), text);
    QVERIFY2(text.contains("\nX-GNOME-Autostart-enabled=true\n"), text);
    QVERIFY2(text.contains("\nIcon=org.velmorin.Velmorin\n"), text);
    const QString problems = validationProblems(entry);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void TestAutostart::state_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("plain entry") << QByteArray("[Desktop Entry]\nExec=velmorin\n") << true;
    // Spaces around the equals sign belong to neither key nor value.
    QTest::newRow("Hidden") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
    QTest::newRow("switched off") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("switched on") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n") << true;
    QTest::newRow("Hidden in another group")
        << QByteArray("[Desktop Entry]\nExec=v\n[Desktop Action a]\nHidden=true\n") << true;
    QTest::newRow("commented out") << QByteArray("[Desktop Entry]\n#Hidden=true\n") << true;
}

void TestAutostart::state()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    writeFile(autostartEntryPath(), contents);
    QCOMPARE(autostartEnabled(), enabled);
}

void TestAutostart::folderInTheWay()
{
    // A regular file where the folder should be makes it impossible to create the entry; the error
    // has to name that path.
    writeFile(configHome_ + QStringLiteral("/autostart"), "not a folder");
    QString error;
    QVERIFY(!enableAutostart(&error));
    QVERIFY2(error.contains(configHome_ + QStringLiteral("/autostart")), qPrintable(error));
    QVERIFY(!autostartEnabled());
}

void TestAutostart::entryModeAndWhatStandsInItsPlace_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<bool>("enabledBefore");
    QTest::newRow("nothing") << QString() << false;
    // Another program's entry, or one planted where the config folder is shared: not written through.
    QTest::newRow("symbolic link to another file") << QStringLiteral("link") << true;
    // Never waited on while the state is read.
    QTest::newRow("FIFO") << QStringLiteral("fifo") << false;
}

void TestAutostart::entryModeAndWhatStandsInItsPlace()
{
    QFETCH(QString, inPlace);
    QFETCH(bool, enabledBefore);
    const QString entry = autostartEntryPath();
    const QByteArray name = QFile::encodeName(entry);
    const QString other = root_->filePath(QStringLiteral("other.desktop"));
    const QByteArray otherText = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    writeFile(other, otherText);
    // Neither symlink() nor mkfifo() creates parent folders.
    QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
    if (inPlace == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(other).constData(), name.constData()), 0);
    else if (inPlace == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    // The link is followed when reading: the other entry has no key that switches it off, so the
    // state is on. Opening a FIFO the ordinary way would block here, as nobody writes to it.
    QCOMPARE(autostartEnabled(), enabledBefore);

    // With nothing masked, the mode must come from the code itself: a file created with 0666 would
    // pass under the usual umask 022 as 0644, but stays 0666 here. The old umask is restored
    // before the result is checked, because a failing check leaves the function.
    const mode_t umaskBefore = ::umask(0);
    QString error;
    const bool enabled = enableAutostart(&error);
    ::umask(umaskBefore);
    QVERIFY2(enabled, qPrintable(error));
    struct stat info;
    // lstat() looks at the entry itself; stat() would follow a link left in place and report the
    // regular file behind it.
    QCOMPARE(::lstat(name.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(int(info.st_mode & 07777), 0644);
    QVERIFY(autostartEnabled());
    QCOMPARE(readFile(other), otherText);
    // QDir::System adds FIFOs and broken links to the listing, so such a leftover beside the entry
    // shows up.
    QCOMPARE(QDir(QFileInfo(entry).path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{EntryName});
}

void TestAutostart::execArgument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain path") << QStringLiteral("/usr/bin/velmorin") << QStringLiteral("/usr/bin/velmorin");
    QTest::newRow("space") << QStringLiteral("/opt/my apps/velmorin") << QStringLiteral("\"/opt/my apps/velmorin\"");
    // Two layers of escaping add up: the quoted argument needs a backslash before the quote or
    // dollar, and the entry's string value needs that backslash doubled. So a dollar comes out
    // with two backslashes before it.
    QTest::newRow("quote and dollar") << QStringLiteral("/opt/a\"$b/v") << QStringLiteral("\"/opt/a\\\\\"\\\\$b/v\"");
    // One backslash becomes two for the quoted argument and four for the string value.
    QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/v") << QStringLiteral("\"/opt/a\\\\\\\\b/v\"");
    // A single percent would start a field code in Exec, so it is doubled; it does not call for
    // quotes.
    QTest::newRow("percent") << QStringLiteral("/opt/100%/v") << QStringLiteral("/opt/100%%/v");
}

void TestAutostart::execArgument()
{
    QFETCH(QString, program);
    QFETCH(QString, argument);
    // The leading colons reach the tested function, which the test method of the same name would
    // otherwise hide.
    QCOMPARE(::execArgument(program), argument);
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
