// One running copy per event file: the lock, its stale forms, the socket, and a directory
// where no lock can be made.
#include "runningcopy/runningcopy.h"

#include "support/unprivileged.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestRunningCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void secondCopyAsksTheFirst();
    void oneFileByTwoPathsAndTwoFilesSideBySide();
    void leftoverLock_data();
    void leftoverLock();
    void deadSocketTakenOver();
    void noLockInReadOnlyDirectory();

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
    store_ = root_->filePath(QStringLiteral("data/Event.gdbm"));
}

void TestRunningCopy::secondCopyAsksTheFirst()
{
    RunningCopy first(store_);
    QCOMPARE(first.claim(), RunningCopy::Sole);
    QCOMPARE(first.message(), QString());
    QCOMPARE(first.lockFilePath(), store_ + QStringLiteral(".lock"));
    QCOMPARE(permissions(first.lockFilePath()), 0600);
    QSignalSpy shown(&first, &RunningCopy::showRequested);

    // A copy runs for days: a lock of great age is still held while its process lives.
    ageFile(first.lockFilePath());
    RunningCopy second(store_);
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    QCOMPARE(second.message(),
             QStringLiteral("a copy is already running for %1; it was asked to show its window").arg(store_));
    QTRY_COMPARE(shown.count(), 1);

    // Anything else on the socket is no request.
    QLocalSocket stranger;
    stranger.connectToServer(first.serverName());
    QVERIFY(stranger.waitForConnected());
    stranger.write("hello\n");
    QVERIFY(stranger.waitForBytesWritten());
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(shown.count(), 1);
}

void TestRunningCopy::oneFileByTwoPathsAndTwoFilesSideBySide()
{
    RunningCopy first(store_);
    QCOMPARE(first.claim(), RunningCopy::Sole);
    const QString link = root_->filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(root_->filePath(QStringLiteral("data")), link));
    RunningCopy sameFile(link + QStringLiteral("/Event.gdbm"));
    QCOMPARE(sameFile.serverName(), first.serverName());
    QCOMPARE(sameFile.claim(), RunningCopy::AlreadyRunning);

    QDir(root_->path()).mkdir(QStringLiteral("other"));
    RunningCopy otherFile(root_->filePath(QStringLiteral("other/Event.gdbm")));
    QVERIFY(otherFile.serverName() != first.serverName());
    QCOMPARE(otherFile.claim(), RunningCopy::Sole);
}

void TestRunningCopy::leftoverLock_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("old");
    QTest::addColumn<int>("claim");
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray self = QCoreApplication::applicationName().toUtf8();
    const QByteArray ended = QByteArray::number(endedProcessId());
    const QByteArray alive = QByteArray::number(QCoreApplication::applicationPid());
    QTest::newRow("killed copy on this host") << ended + '\n' + self + '\n' + host + '\n'
                                              << false << int(RunningCopy::Sole);
    QTest::newRow("its id now another program's") << QByteArray::number(::getppid()) + '\n' + self + '\n' + host + '\n'
                                                  << false << int(RunningCopy::Sole);
    QTest::newRow("empty, left long ago") << QByteArray() << true << int(RunningCopy::Sole);
    QTest::newRow("garbage, left long ago") << QByteArray("\x01\x02 no lock\n") << true << int(RunningCopy::Sole);
    QTest::newRow("empty, being written now") << QByteArray() << false << int(RunningCopy::AlreadyRunning);
    // Whether a copy on another machine still runs cannot be seen from here.
    QTest::newRow("live on another host") << alive + '\n' + self + "\nsomewhere-else\n"
                                          << true << int(RunningCopy::AlreadyRunning);
}

void TestRunningCopy::leftoverLock()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, old);
    QFETCH(int, claim);
    const QString lock = store_ + QStringLiteral(".lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    if (old)
        ageFile(lock);

    RunningCopy copy(store_);
    QCOMPARE(int(copy.claim()), claim);
    if (claim == RunningCopy::AlreadyRunning) {
        // Nobody listens, so the user learns which file to remove if no copy runs.
        QVERIFY2(copy.message().contains(lock), qPrintable(copy.message()));
        QCOMPARE(QFile(lock).size(), contents.size());
    } else {
        QCOMPARE(copy.message(), QString());
        RunningCopy second(store_);
        QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    }
}

void TestRunningCopy::deadSocketTakenOver()
{
    RunningCopy copy(store_);
    QVERIFY(leaveDeadSocket(copy.serverName()));
    QVERIFY(QFileInfo(copy.serverName()).exists());
    QCOMPARE(copy.claim(), RunningCopy::Sole);
    QCOMPARE(copy.message(), QString());
    QSignalSpy shown(&copy, &RunningCopy::showRequested);
    RunningCopy second(store_);
    QCOMPARE(second.claim(), RunningCopy::AlreadyRunning);
    QTRY_COMPARE(shown.count(), 1);
}

void TestRunningCopy::noLockInReadOnlyDirectory()
{
    const QString directory = root_->filePath(QStringLiteral("data"));
    QVERIFY(QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther));
    const Unprivileged nobody(true);
    RunningCopy copy(store_);
    QCOMPARE(copy.claim(), RunningCopy::Unguarded);
    QVERIFY2(copy.message().startsWith(QStringLiteral("cannot make the lock file %1.lock").arg(store_)),
             qPrintable(copy.message()));
    QVERIFY(!QFileInfo::exists(store_ + QStringLiteral(".lock")));
}

QTEST_GUILESS_MAIN(TestRunningCopy)
#include "tst_runningcopy.moc"
