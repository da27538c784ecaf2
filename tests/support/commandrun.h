// Test helper: a command-line program run to its end, and what it said.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// How a command ended: its exit status, -1 when it crashed or did not end in time, and what it
// wrote on standard output and standard error.
struct CommandOutcome
{
    int status = -1;
    QString out;
    QString err;
};

// The least environment for the built program: PATH, LC_ALL=C.UTF-8 and the sanitizers'
// settings of the test's own environment. Nothing of the tester's session (HOME, a display, a
// bus) is in it; each test adds what its case needs.
inline QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    return environment;
}

// Waits at most timeoutMs for the started process to end, kills it when it does not, and
// gathers what it gave.
inline CommandOutcome finishedCommand(QProcess &process, int timeoutMs = 30000)
{
    CommandOutcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        outcome.status = process.exitCode();
    }
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}
