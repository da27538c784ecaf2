// Limits, names and paths shared by the end-to-end tests, and the start of the program up to its window.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QTest>

class ProgramRun;
class XServer;

// Bounds of every wait; generous, since a loaded CI machine may start Qt slowly.
constexpr int WindowTimeoutMs = 20000;
constexpr int ExitTimeoutMs = 10000;
// How long no further box or notification may come once the expected ones are there.
constexpr int QuietMs = 3000;

// The name of a reminder box, as a pattern for XServer's window searches.
inline const QString ReminderName = QStringLiteral("^Reminder$");

// A window of the program under test, usable where a window id is; 0 when it did not appear,
// and failure then says what did not appear and why (for QVERIFY2).
struct ShownWindow
{
    quint64 id = 0;
    QByteArray failure;

    operator quint64() const { return id; }
};

// Starts run on server's display and waits at most timeoutMs for a window of it named after
// nameRegex (any window, so the main one, when empty); the wait ends early when the program
// ends. On failure the answer says whether the program did not start or which window did not
// appear, how the program ended and its standard error.
ShownWindow startAndWaitForWindow(XServer &server, ProgramRun &run, const QString &nameRegex = QString(),
                                  int timeoutMs = WindowTimeoutMs);

// Writes a changeable clock's file (see ProgramRun::setFakeClockFile()) so that the program's
// clock reads moment now and runs on from there.
bool setFakeClock(const QString &path, const QDateTime &moment);
// What the program's clock reads now, by the changeable clock file at path.
QDateTime fakeNow(const QString &path);

// Where a test puts a screenshot: the build tree's artefacts folder (the working directory when
// the build gives none).
inline QString artefactPath(const QString &fileName)
{
#ifdef VELMORIN_E2E_ARTEFACTS
    return QDir(QStringLiteral(VELMORIN_E2E_ARTEFACTS)).filePath(fileName);
#else
    return QDir::current().filePath(fileName);
#endif
}

// The current data row's tag as a part of a file name: runs of other characters become one '-'.
inline QString dataTagInFileName()
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]+"));
    return QString::fromLatin1(QTest::currentDataTag()).replace(unsafe, QStringLiteral("-"));
}
