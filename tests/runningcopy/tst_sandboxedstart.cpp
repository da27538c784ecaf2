// A copy killed in a fresh pid namespace, where every start is process 1 (as sandboxes start
// programs), leaves nothing that keeps the next start out: the program itself, under unshare.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr int StartTimeoutMs = 20000;

// true when /proc/locks lists a flock() on the file at path.
bool flockHeldOn(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 4711 08:02:131 0 EOF", the device in hexadecimal.
    const QByteArray file = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(info.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields.at(1) == "FLOCK" && fields.at(5) == file)
            return true;
    }
    return false;
}

// The one child of the process pid: the program, process 1 of its namespace; 0 when there is none.
qint64 onlyChild(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().trimmed().toLongLong();
}

} // namespace

class TestSandboxedStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedProcessOneDoesNotBlock();

private:
    // Starts the program in a pid namespace of its own; false when it does not come to hold its lock.
    bool startInNamespace(QProcess &process);

    QTemporaryDir root_;
    QString lock_;
};

void TestSandboxedStart::initTestCase()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                            QStringLiteral("--mount-proc"), QStringLiteral("true")});
    if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("no pid namespace can be made here (unshare --pid needs root or user namespaces)");
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(root_.path()).mkpath(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(root_.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    lock_ = root_.filePath(QStringLiteral("home/.velmorin/Event.gdbm.lock"));
}

bool TestSandboxedStart::startInNamespace(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
                   QStringLiteral("--mount-proc"), qEnvironmentVariable("VELMORIN_BINARY")});
    if (!process.waitForStarted())
        return false;
    return QTest::qWaitFor([&] { return flockHeldOn(lock_) || process.state() == QProcess::NotRunning; },
                           StartTimeoutMs) &&
           flockHeldOn(lock_) && process.state() == QProcess::Running;
}

void TestSandboxedStart::killedProcessOneDoesNotBlock()
{
    QProcess first;
    QVERIFY2(startInNamespace(first), first.readAllStandardError().constData());
    const qint64 program = onlyChild(first.processId());
    QVERIFY(program > 0);
    QCOMPARE(::kill(pid_t(program), SIGKILL), 0);
    QVERIFY(first.waitForFinished(StartTimeoutMs));
    // The kill left the lock file, holding process 1; nothing holds its lock.
    QVERIFY(QFile::exists(lock_));
    QVERIFY(!flockHeldOn(lock_));

    QProcess second;
    const bool running = startInNamespace(second);
    const QByteArray errors = second.readAllStandardError();
    QVERIFY2(running, errors.constData());
    QVERIFY2(!errors.contains("already running"), errors.constData());
    ::kill(pid_t(onlyChild(second.processId())), SIGKILL);
    QVERIFY(second.waitForFinished(StartTimeoutMs));
}

QTEST_GUILESS_MAIN(TestSandboxedStart)
#include "tst_sandboxedstart.moc"
