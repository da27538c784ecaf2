// Event files and data directories that are not what they seem: FIFOs, sockets, devices, symbolic
// links, directories others may write to, loose permissions and a HOME that is not UTF-8.
#include "storefixture.h"

#include "store/datadirectory.h"
#include "store/diagnostics.h"
#include "store/store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <gdbm.h>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What stands at path, without following a link: its kind, mode and bytes or target.
QByteArray lookAt(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return QByteArrayLiteral("missing");
    const QByteArray mode = " mode " + QByteArray::number(info.st_mode & 07777, 8);
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t size = ::readlink(path.constData(), target, sizeof target);
        return "link to " + QByteArray(target, size > 0 ? size : 0);
    }
    if (S_ISFIFO(info.st_mode))
        return "fifo" + mode;
    if (S_ISSOCK(info.st_mode))
        return "socket" + mode;
    if (S_ISCHR(info.st_mode))
        return "device" + mode;
    return "file" + mode + ": " + fileBytes(QFile::decodeName(path));
}

} // namespace

class TestFileGuard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notARegularFile_data();
    void notARegularFile();
    void symbolicLinkToAnEventFile();
    void danglingSymbolicLinks_data();
    void danglingSymbolicLinks();
    void directoryOthersMayWrite_data();
    void directoryOthersMayWrite();
    void ownLinkedDataDirectory();
    void loosePermissionsAreTightened();
    void homeThatIsNotUtf8();

private:
    QByteArray root() const { return QFile::encodeName(dir_->path()); }
    QByteArray dataDirectory() const { return root() + "/data"; }
    QByteArray eventFile() const { return dataDirectory() + "/Event.gdbm"; }
    // A sound event file with one record, "first", at path.
    static void makeEventFile(const QByteArray &path);

    std::unique_ptr<QTemporaryDir> dir_;
    int socket_ = -1;
};

void TestFileGuard::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QCOMPARE(::mkdir(dataDirectory().constData(), 0755), 0);
    dbResetForTests();
    QCOMPARE(dbSetDirectory(dataDirectory()), 0);
}

void TestFileGuard::cleanup()
{
    dbResetForTests();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    dir_.reset();
}

void TestFileGuard::makeEventFile(const QByteArray &path)
{
    QByteArray name = path;
    GdbmHandle file(gdbm_open(name.data(), 0, GDBM_WRCREAT, 0600, nullptr));
    QVERIFY(file);
    QCOMPARE(gdbm_store(file.get(), gdbmDatum(idKeyBytes(1)), gdbmDatum("first"), GDBM_REPLACE), 0);
}

void TestFileGuard::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("FIFO") << "fifo" << QByteArrayLiteral("is a FIFO, not an event file");
    QTest::newRow("socket") << "socket" << QByteArrayLiteral("is a socket or a device without a reader");
    QTest::newRow("device") << "device" << QByteArrayLiteral("is a device, not an event file");
}

// Opening any of these the usual way would block (a FIFO without a writer) or worse: each is
// refused at once, in every mode, and is still there as it was.
void TestFileGuard::notARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);

    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(eventFile().constData(), 0600), 0);
    } else if (kind == QLatin1String("socket")) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(eventFile().size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, eventFile().constData(), size_t(eventFile().size()));
        QCOMPARE(::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else if (::mknod(eventFile().constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        QSKIP("making a device needs the right to");
    }
    const QByteArray before = lookAt(eventFile());

    const QByteArray refusal = "gdbm_open failed for file " + eventFile() + ':' + reason;
    for (int mode : {DbReader, DbWriter, DbWrCreat}) {
        DiagnosticCapture capture;
        QCOMPARE(dbOpen(QStringLiteral("Event"), mode), 0);
        QVERIFY2(capture.text().startsWith(refusal), capture.text().constData());
    }
    {
        DiagnosticCapture capture;
        RawRecord note("must not land anywhere");
        QCOMPARE(note.save(), -1);
        QCOMPARE(dbNextKey(QStringLiteral("Event"), 0), 0);
    }
    QCOMPARE(lookAt(eventFile()), before);
}

// Event.gdbm as a link to another user's event file that anyone may write: nothing is stored
// through it, and nothing is read through it either.
void TestFileGuard::symbolicLinkToAnEventFile()
{
    const QByteArray target = root() + "/others.gdbm";
    makeEventFile(target);
    QCOMPARE(::chmod(target.constData(), 0666), 0);
    QCOMPARE(::symlink(target.constData(), eventFile().constData()), 0);
    const QByteArray before = lookAt(target);

    DiagnosticCapture capture;
    RawRecord note("must not land anywhere");
    QCOMPARE(note.save(), -1);
    QVERIFY(!dbFetch(QStringLiteral("Event"), 1).has_value());
    QVERIFY2(capture.text().startsWith("gdbm_open failed for file " + eventFile() + ":is a symbolic link"),
             capture.text().constData());
    QCOMPARE(lookAt(target), before);
    QCOMPARE(lookAt(eventFile()), "link to " + target);
}

void TestFileGuard::danglingSymbolicLinks_data()
{
    QTest::addColumn<bool>("linkedDirectory");
    QTest::newRow("event file") << false;
    QTest::newRow("data directory") << true;
}

// A link to nothing in the place of the file or of the directory: nothing is made where it
// points.
void TestFileGuard::danglingSymbolicLinks()
{
    QFETCH(bool, linkedDirectory);

    const QByteArray target = root() + "/nowhere";
    const QByteArray link = linkedDirectory ? dataDirectory() : eventFile();
    if (linkedDirectory)
        QCOMPARE(::rmdir(dataDirectory().constData()), 0);
    QCOMPARE(::symlink(target.constData(), link.constData()), 0);

    DiagnosticCapture capture;
    dbCreate(QStringLiteral("Event"));
    RawRecord note("must not land anywhere");
    QCOMPARE(note.save(), -1);
    QVERIFY(!capture.text().isEmpty());
    QCOMPARE(lookAt(target), QByteArrayLiteral("missing"));
    QCOMPARE(lookAt(link), "link to " + target);
}

void TestFileGuard::directoryOthersMayWrite_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreignOwner");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("writable by its group")
        << 0775 << false << QByteArrayLiteral("may be written by others (mode 0775)");
    QTest::newRow("writable by anyone") << 0777 << false << QByteArrayLiteral("may be written by others (mode 0777)");
    QTest::newRow("another user's") << 0755 << true << QByteArrayLiteral("belongs to another user");
}

// The events are still read; nothing is written, and the user is told at start.
void TestFileGuard::directoryOthersMayWrite()
{
    QFETCH(int, mode);
    QFETCH(bool, foreignOwner);
    QFETCH(QByteArray, reason);

    makeEventFile(eventFile());
    QCOMPARE(::chmod(dataDirectory().constData(), mode_t(mode)), 0);
    if (foreignOwner) {
        if (::geteuid() != 0)
            QSKIP("giving a directory to another user needs root");
        QCOMPARE(::chown(dataDirectory().constData(), 65534, gid_t(-1)), 0);
    }
    const QByteArray before = lookAt(eventFile());

    {
        DiagnosticCapture capture;
        QCOMPARE(dbCreate(QStringLiteral("Event")), -1);
        QCOMPARE(capture.text(), "velmorin: " + dataDirectory() + ' ' + reason + "; nothing is written there\n");
    }
    QCOMPARE(dbFetch(QStringLiteral("Event"), 1), std::optional<QByteArray>(QByteArrayLiteral("first")));
    dbClose();
    {
        DiagnosticCapture capture;
        RawRecord note("must not land anywhere");
        QCOMPARE(note.save(), -1);
        RawRecord stored(1, QByteArrayLiteral("first"));
        QCOMPARE(dbDelete(stored), -1);
        QVERIFY2(capture.text().startsWith("velmorin: " + dataDirectory() + ' ' + reason), capture.text().constData());
    }
    QCOMPARE(lookAt(eventFile()), before);
}

// The user's own ~/.velmorin as a link to a directory on another disk keeps working.
void TestFileGuard::ownLinkedDataDirectory()
{
    const QByteArray elsewhere = root() + "/elsewhere";
    QCOMPARE(::rmdir(dataDirectory().constData()), 0);
    QCOMPARE(::mkdir(elsewhere.constData(), 0700), 0);
    QCOMPARE(::symlink(elsewhere.constData(), dataDirectory().constData()), 0);

    DiagnosticCapture capture;
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    RawRecord note("kept elsewhere");
    QCOMPARE(note.save(), 0);
    QCOMPARE(capture.text(), QByteArray());
    QCOMPARE(rawRecords(QFile::decodeName(elsewhere + "/Event.gdbm")).value(idKeyBytes(note.key())),
             QByteArrayLiteral("kept elsewhere"));
}

// The file is tightened once it is known to be an event file, and said so once.
void TestFileGuard::loosePermissionsAreTightened()
{
    makeEventFile(eventFile());
    QCOMPARE(::chmod(eventFile().constData(), 0644), 0);
    const QByteArray bytes = fileBytes(QFile::decodeName(eventFile()));

    DiagnosticCapture capture;
    QCOMPARE(dbFetch(QStringLiteral("Event"), 1), std::optional<QByteArray>(QByteArrayLiteral("first")));
    dbClose();
    QCOMPARE(dbFetch(QStringLiteral("Event"), 1), std::optional<QByteArray>(QByteArrayLiteral("first")));
    dbClose();
    QCOMPARE(capture.text(), "velmorin: " + eventFile() + ": permissions were 0644, now 0600\n");
    QCOMPARE(lookAt(eventFile()), "file mode 600: " + bytes);
}

// HOME as Latin-1 bytes: the store in that very directory is the one read and written, and no
// directory with a replacement character in its name appears beside it.
void TestFileGuard::homeThatIsNotUtf8()
{
    const QByteArray home = root() + "/caf\xe9";
    QCOMPARE(::mkdir(home.constData(), 0755), 0);
    QCOMPARE(::mkdir((home + "/.velmorin").constData(), 0755), 0);
    makeEventFile(home + "/.velmorin/Event.gdbm");

    dbResetForTests();
    QCOMPARE(dbSetDirectory(::dataDirectory(home.constData())), 0);
    QCOMPARE(dbCreate(QStringLiteral("Event")), 0);
    QCOMPARE(dbFetch(QStringLiteral("Event"), 1), std::optional<QByteArray>(QByteArrayLiteral("first")));
    dbClose();
    RawRecord note("second");
    QCOMPARE(note.save(), 0);
    dbResetForTests();

    QByteArray file = home + "/.velmorin/Event.gdbm";
    {
        GdbmHandle handle(gdbm_open(file.data(), 0, GDBM_READER, 0600, nullptr));
        QVERIFY(handle);
        QVERIFY(gdbm_exists(handle.get(), gdbmDatum(idKeyBytes(note.key()))));
    }
    QCOMPARE(lookAt(root() + "/caf\xef\xbf\xbd"), QByteArrayLiteral("missing"));
    // Qt's own removal would look for the name as text.
    QCOMPARE(::unlink(file.constData()), 0);
    QCOMPARE(::rmdir((home + "/.velmorin").constData()), 0);
    QCOMPARE(::rmdir(home.constData()), 0);
}

QTEST_GUILESS_MAIN(TestFileGuard)
#include "tst_fileguard.moc"
