// The program under test: starting it with its environment, and watching and stopping it.
#include "programrun.h"

#include "support/byteshome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr int ExitWaitMs = 10000;

const QString FakeTimeLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

} // namespace

ProgramRun::ProgramRun(const QString &display) : display_(display)
{
    QDir root(root_.path());
    root.mkdir(QStringLiteral("home"));
    root.mkdir(QStringLiteral("work"));
    root.mkdir(QStringLiteral("run"));
    // Qt wants its runtime directory private to the user.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ProgramRun::~ProgramRun()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The temporary tree's own removal goes by text, which cannot name such a home.
    if (!homeName_.isEmpty() && sharedRoot_.isEmpty())
        removeTree(homePath());
}

QString ProgramRun::binary()
{
    return qEnvironmentVariable("VELMORIN_BINARY", QStringLiteral(VELMORIN_BUILT_BINARY));
}

QString ProgramRun::home() const
{
    return QDir(root()).filePath(QStringLiteral("home"));
}

QByteArray ProgramRun::homePath() const
{
    return homeName_.isEmpty() ? QFile::encodeName(home()) : QFile::encodeName(root()) + '/' + homeName_;
}

QString ProgramRun::dataDirectory() const
{
    return home() + QStringLiteral("/.velmorin");
}

QString ProgramRun::storeFile() const
{
    return dataDirectory() + QStringLiteral("/Event.gdbm");
}

QString ProgramRun::runtimeDirectory() const
{
    return root_.filePath(QStringLiteral("run"));
}

QString ProgramRun::workingDirectory() const
{
    return QDir(root()).filePath(QStringLiteral("work"));
}

bool ProgramRun::start()
{
    if (!root_.isValid()) {
        errorString_ = QStringLiteral("no temporary directory: %1").arg(root_.errorString());
        return false;
    }
    const QString program = binary();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        errorString_ = QStringLiteral("the program to test is not executable: '%1'").arg(program);
        return false;
    }

    // A small environment of our own, so nothing of the developer's session (HOME, a Wayland
    // or X display, Qt settings) reaches the program.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    if (withTimeZone_)
        environment.insert(QStringLiteral("TZ"), qEnvironmentVariable("TZ", QStringLiteral("UTC")));
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(root()).filePath(QStringLiteral("run")));
    if (withHome_ && homeName_.isEmpty())
        environment.insert(QStringLiteral("HOME"), home());
    // A sanitizer build keeps its settings; leaks of the libraries below Qt are not reported.
    QString asanOptions = qEnvironmentVariable("ASAN_OPTIONS");
    if (qEnvironmentVariableIsSet("UBSAN_OPTIONS"))
        environment.insert(QStringLiteral("UBSAN_OPTIONS"), qEnvironmentVariable("UBSAN_OPTIONS"));
    QString lsanOptions = qEnvironmentVariable("LSAN_OPTIONS");
    if (!lsanOptions.isEmpty())
        lsanOptions += QLatin1Char(':');
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       lsanOptions + QStringLiteral("suppressions=") + QStringLiteral(VELMORIN_LSAN_SUPPRESSIONS));
    if (fakeStart_.isValid() || !fakeClockFile_.isEmpty()) {
        if (!QFileInfo::exists(FakeTimeLibrary)) {
            errorString_ = QStringLiteral("%1 is missing (Debian package faketime)").arg(FakeTimeLibrary);
            return false;
        }
        environment.insert(QStringLiteral("LD_PRELOAD"), FakeTimeLibrary);
        if (!fakeClockFile_.isEmpty()) {
            environment.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), fakeClockFile_);
            // Read at every reading of the clock, not once in ten seconds.
            environment.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        } else {
            // "@" starts the clock at that moment and lets it run on at the real pace.
            environment.insert(QStringLiteral("FAKETIME"),
                               QLatin1Char('@') + fakeStart_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        // Timers keep the real monotonic clock; only the wall clock is moved.
        environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // The sanitizer runtime refuses to start behind a preloaded library unless told to.
        if (!asanOptions.isEmpty())
            asanOptions += QLatin1Char(':');
        asanOptions += QStringLiteral("verify_asan_link_order=0");
    }
    if (fullAllocationStacks_ && !asanOptions.isEmpty())
        asanOptions += QStringLiteral(":fast_unwind_on_malloc=0");
    if (!asanOptions.isEmpty())
        environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions);
    environment.insert(extraEnvironment_);

    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(workingDirectory());
    // The modes of the files the program makes must not depend on the tester's umask.
    process_.setChildProcessModifier([] { ::umask(022); });
    process_.setStandardOutputFile(QProcess::nullDevice());
    if (!launcher_.isEmpty()) {
        process_.start(launcher_.constFirst(), launcher_.mid(1) << program);
    } else if (homeName_.isEmpty()) {
        process_.start(program, QStringList());
    } else {
        // A test may have made it already, to put files in it.
        ::mkdir(homePath().constData(), 0700);
        startWithHome(process_, homePath(), program, QStringList());
    }
    if (!process_.waitForStarted(10000)) {
        errorString_ = QStringLiteral("%1 did not start: %2").arg(program, process_.errorString());
        return false;
    }
    return true;
}

void ProgramRun::kill()
{
    process_.kill();
    process_.waitForFinished(ExitWaitMs);
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return true;
    const bool ended = process_.waitForFinished(timeoutMs);
    if (!ended)
        errorString_ = QStringLiteral("the program still runs after %1 ms").arg(timeoutMs);
    return ended;
}

bool ProgramRun::exitedWithZero() const
{
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

QString ProgramRun::outcome()
{
    QString how;
    if (process_.state() != QProcess::NotRunning)
        how = QStringLiteral("still running");
    else if (process_.exitStatus() == QProcess::CrashExit)
        how = QStringLiteral("crashed");
    else
        how = QStringLiteral("exit status %1").arg(process_.exitCode());
    return how + QStringLiteral("; standard error:\n") + QString::fromLocal8Bit(standardError());
}

QByteArray ProgramRun::standardError()
{
    standardError_ += process_.readAllStandardError();
    return standardError_;
}
