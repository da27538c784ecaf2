// One running copy per event file: the kernel lock and what a dead copy leaves of it, one guard
// for every path and hard link to the file, the socket, and lock files that cannot be used.
#include "runningcopy/runningcopy.h"

#include "support/unprivileged.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace {

int permissions(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Sets the file's modification time an hour back, as for a file left there long ago.
void ageFile(const QString &path)
{
    const time_t past = ::time(nullptr) - 3600;
    const utimbuf times{past, past};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The id of a process that has ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

// A socket file at path that nobody listens at any more, as a copy killed by SIGKILL leaves it.
bool leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

QByteArray bytes(const QString &path)
{
    return QFile::encodeName(path);
}

// What the directory holds, names and kinds, without following links.
QStringList listing(const QString &directory)
{
    QStringList entries;
    for (const QFileInfo &entry : QDir(directory).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        entries << entry.fileName() + (entry.isSymLink() ? QStringLiteral(" link")
                                       : entry.isDir()   ? QStringLiteral(" dir")
                                                         : QString());
    return entries;
}

} // namespace

class TestRunningCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void secondCopyAsksTheFirst();
    void oneFileByTwoPathsAndTwoFilesSideBySide();
    void hardLinkFromAnotherHome();
    void replacedEventFileFollowed();
    void goneFileLeavesNoHolder_data();
    void goneFileLeavesNoHolder();
    void leftoverLock_data();
    void leftoverLock();
    void lockHeldByALiveProcess();
    void deadSocketTakenOver();
    void lockCannotBeUsed_data();
    void lockCannotBeUsed();

private:
    std::unique_ptr<QTemporaryDir> root_;
    QString store_;
};

void TestRunningCopy::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QDir(root_->path()).mkdir(QStringLiteral("run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root_->filePath(QStringLiteral("run"))));
    QDir(root_->path()).mkdir(QStringLiteral("data"));
    QVERIFY(QFile::setPermissions(root_->filePath(QStringLiteral("data")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    store_ = root_->filePath(QStringLiteral("data/Event.gdbm"));
}

void TestRunningCopy::secondCopyAsksTheFirst()
{
    std::unique_ptr<RunningCopy> first = std::make_unique<RunningCopy>(bytes(store_));
    QCOMPARE(first->claim(), RunningCopy::Sole);
    QCOMPARE(first->message(), QString());
    QCOMPARE(first->lockFilePath(), store_ + QStringLiteral(".lock"));
    QCOMPARE(permissions(first->lockFilePath()), 0600);
    QSignalSpy shown(first.get(), &RunningCopy::showRequested);

    // A copy runs for days: a lock of great age is still held while its process lives.
    ageFile(first->lockFilePath());
    RunningCopy second(bytes(store_));
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    QCOMPARE(second.message(),
             QStringLiteral("a copy is already running for %1; it was asked to show its window").arg(store_));
    QTRY_COMPARE(shown.count(), 1);

    // Anything else on the socket is no request.
    QLocalSocket stranger;
    stranger.connectToServer(first->serverName());
    QVERIFY(stranger.waitForConnected());
    stranger.write("hello\n");
    QVERIFY(stranger.waitForBytesWritten());
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(shown.count(), 1);

    // Gone with the copy that held it, and free for the next.
    first.reset();
    QVERIFY(!QFileInfo::exists(store_ + QStringLiteral(".lock")));
    RunningCopy third(bytes(store_));
    QCOMPARE(third.claim(), RunningCopy::Sole);
}

void TestRunningCopy::oneFileByTwoPathsAndTwoFilesSideBySide()
{
    RunningCopy first(bytes(store_));
    QCOMPARE(first.claim(), RunningCopy::Sole);
    const QString link = root_->filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(root_->filePath(QStringLiteral("data")), link));
    RunningCopy sameFile(bytes(link + QStringLiteral("/Event.gdbm")));
    QCOMPARE(sameFile.serverName(), first.serverName());
    QCOMPARE(sameFile.claim(), RunningCopy::AlreadyRunning);

    QDir(root_->path()).mkdir(QStringLiteral("other"));
    RunningCopy otherFile(bytes(root_->filePath(QStringLiteral("other/Event.gdbm"))));
    QVERIFY(otherFile.serverName() != first.serverName());
    QCOMPARE(otherFile.claim(), RunningCopy::Sole);
}

void TestRunningCopy::hardLinkFromAnotherHome()
{
    QVERIFY(QFile(store_).open(QIODevice::WriteOnly));
    QDir(root_->path()).mkdir(QStringLiteral("other"));
    const QString linked = root_->filePath(QStringLiteral("other/Event.gdbm"));
    QCOMPARE(::link(bytes(store_).constData(), bytes(linked).constData()), 0);

    RunningCopy first(bytes(store_));
    QCOMPARE(first.claim(), RunningCopy::Sole);
    QVERIFY(QFileInfo::exists(first.machineLockFilePath()));
    QSignalSpy shown(&first, &RunningCopy::showRequested);
    // Its own lock file beside the link is free; the one by device and inode is not, and names
    // the first copy's socket.
    RunningCopy second(bytes(linked));
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    QCOMPARE(second.message(),
             QStringLiteral("a copy is already running for %1; it was asked to show its window").arg(linked));
    QTRY_COMPARE(shown.count(), 1);
    QVERIFY(!QFileInfo::exists(linked + QStringLiteral(".lock")));

    // A copy of the file, not a link, is another file.
    QVERIFY(QFile::remove(linked));
    QVERIFY(QFile::copy(store_, linked));
    RunningCopy copied(bytes(linked));
    QCOMPARE(copied.claim(), RunningCopy::Sole);
}

void TestRunningCopy::replacedEventFileFollowed()
{
    QVERIFY(QFile(store_).open(QIODevice::WriteOnly));
    QDir(root_->path()).mkdir(QStringLiteral("other"));
    const QString old = root_->filePath(QStringLiteral("other/Event.gdbm"));
    QCOMPARE(::link(bytes(store_).constData(), bytes(old).constData()), 0);
    RunningCopy first(bytes(store_));
    QCOMPARE(first.claim(), RunningCopy::Sole);
    const QString before = first.machineLockFilePath();

    // A repair or a batch renames a new file into the event file's place.
    const QString fresh = store_ + QStringLiteral(".new");
    QVERIFY(QFile(fresh).open(QIODevice::WriteOnly));
    QCOMPARE(::rename(bytes(fresh).constData(), bytes(store_).constData()), 0);
    first.followReplacedFile();
    QVERIFY(first.machineLockFilePath() != before);
    QVERIFY(!QFileInfo::exists(before));

    // The old file is another one now; a link to the new one meets the running copy.
    RunningCopy onTheOldFile(bytes(old));
    QCOMPARE(onTheOldFile.claim(), RunningCopy::Sole);
    const QString linked = root_->filePath(QStringLiteral("linked/Event.gdbm"));
    QDir(root_->path()).mkdir(QStringLiteral("linked"));
    QCOMPARE(::link(bytes(store_).constData(), bytes(linked).constData()), 0);
    RunningCopy onTheNewFile(bytes(linked));
    QCOMPARE(onTheNewFile.claim(), RunningCopy::AlreadyRunning);
    // And the guard beside the file never moved.
    RunningCopy again(bytes(store_));
    QCOMPARE(again.claim(), RunningCopy::AlreadyRunning);
}

void TestRunningCopy::goneFileLeavesNoHolder_data()
{
    QTest::addColumn<bool>("replaced"); // the holder's event file replaced (as a save does) or removed
    QTest::newRow("replaced by a save") << true;
    QTest::newRow("removed") << false;
}

void TestRunningCopy::goneFileLeavesNoHolder()
{
    // Seen: a save replaced the event file, the file system gave the freed inode number to the
    // next new file at once, an event file in another directory, and a restore of that one was
    // refused ("the program is running") although no program used it.
    QFETCH(bool, replaced);
    QDir(root_->path()).mkdir(QStringLiteral("elsewhere"));
    QVERIFY(QFile(store_).open(QIODevice::WriteOnly));
    RunningCopy first(bytes(store_));
    QCOMPARE(first.claim(), RunningCopy::Sole);
    if (replaced) {
        const QString fresh = store_ + QStringLiteral(".new");
        QVERIFY(QFile(fresh).open(QIODevice::WriteOnly));
        QCOMPARE(::rename(bytes(fresh).constData(), bytes(store_).constData()), 0);
    } else {
        QVERIFY(QFile::remove(store_));
    }

    const QString other = root_->filePath(QStringLiteral("elsewhere/Event.gdbm"));
    for (int round = 0; round < 3; ++round) {
        QVERIFY(QFile(other).open(QIODevice::WriteOnly));
        StoreGuard guard(bytes(other));
        QCOMPARE(guard.take(), StoreGuard::Held);
        QVERIFY(QFile::remove(other));
    }
}

void TestRunningCopy::leftoverLock_data()
{
    // Whatever a lock file holds, only a live holder of its kernel lock keeps a copy out: a
    // process id can be reused and a host name can move (a restored home, a sandbox where every
    // start is process 1).
    QTest::addColumn<QByteArray>("contents");
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray self = QCoreApplication::applicationName().toUtf8();
    const QByteArray alive = QByteArray::number(QCoreApplication::applicationPid());
    QTest::newRow("killed copy on this host")
        << QByteArray::number(endedProcessId()) + '\n' + self + '\n' + host + '\n';
    QTest::newRow("our own process id") << alive + '\n' + self + '\n' + host + '\n';
    QTest::newRow("its id now another program's") << QByteArray::number(::getppid()) + '\n' + self + '\n' + host + '\n';
    QTest::newRow("another host") << alive + '\n' + self + "\nsomewhere-else\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\x02 no lock\n");
}

void TestRunningCopy::leftoverLock()
{
    QFETCH(QByteArray, contents);
    const QString lock = store_ + QStringLiteral(".lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    RunningCopy copy(bytes(store_));
    QCOMPARE(copy.claim(), RunningCopy::Sole);
    QCOMPARE(copy.message(), QString());
    RunningCopy second(bytes(store_));
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
}

void TestRunningCopy::lockHeldByALiveProcess()
{
    // A holder that does not listen (yet): the start is refused all the same, and says so.
    const QString lock = store_ + QStringLiteral(".lock");
    const int fd = ::open(bytes(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    RunningCopy copy(bytes(store_));
    QCOMPARE(copy.claim(), RunningCopy::NotAnswering);
    QCOMPARE(copy.message(), QStringLiteral("a copy is already running for %1, but it did not answer the request to "
                                            "show its window")
                                 .arg(store_));
    QVERIFY(QFileInfo::exists(lock));
    ::close(fd);
    QCOMPARE(copy.claim(), RunningCopy::Sole);
}

void TestRunningCopy::deadSocketTakenOver()
{
    RunningCopy copy(bytes(store_));
    QVERIFY(leaveDeadSocket(copy.serverName()));
    QVERIFY(QFileInfo::exists(copy.serverName()));
    QCOMPARE(copy.claim(), RunningCopy::Sole);
    QCOMPARE(copy.message(), QString());
    QSignalSpy shown(&copy, &RunningCopy::showRequested);
    RunningCopy second(bytes(store_));
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    QTRY_COMPARE(shown.count(), 1);
}

void TestRunningCopy::lockCannotBeUsed_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << 0700 << false << QStringLiteral("is a FIFO");
    QTest::newRow("directory") << QStringLiteral("dir") << 0700 << false << QStringLiteral("is a directory");
    QTest::newRow("symbolic link") << QStringLiteral("link") << 0700 << false << QStringLiteral("is a symbolic link");
    QTest::newRow("read-only directory") << QString() << 0755 << true << QStringLiteral("Permission denied");
    // Where nothing is written, no lock is made either.
    QTest::newRow("directory others may write")
        << QString() << 0777 << false << QStringLiteral("its directory is not written to");
}

void TestRunningCopy::lockCannotBeUsed()
{
    QFETCH(QString, inPlace);
    QFETCH(int, directoryMode);
    QFETCH(bool, asNobody);
    QFETCH(QString, problem);
    const QString directory = root_->filePath(QStringLiteral("data"));
    const QByteArray lock = bytes(store_ + QStringLiteral(".lock"));
    const QByteArray target = bytes(root_->filePath(QStringLiteral("target")));
    if (inPlace == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
    else if (inPlace == QLatin1String("dir"))
        QCOMPARE(::mkdir(lock.constData(), 0700), 0);
    else if (inPlace == QLatin1String("link"))
        QCOMPARE(::symlink(target.constData(), lock.constData()), 0);
    QCOMPARE(::chmod(bytes(directory).constData(), mode_t(directoryMode)), 0);
    const QStringList before = listing(directory);

    const Unprivileged nobody(asNobody);
    RunningCopy copy(bytes(store_));
    QCOMPARE(copy.claim(), RunningCopy::Unguarded);
    QCOMPARE(copy.message(), QStringLiteral("cannot use the lock file %1.lock (%2), so a second copy may run on %3; "
                                            "running all the same")
                                 .arg(store_, problem, store_));
    QCOMPARE(listing(directory), before);
    QVERIFY(!QFileInfo::exists(QFile::decodeName(target)));
}

QTEST_GUILESS_MAIN(TestRunningCopy)
#include "tst_runningcopy.moc"
