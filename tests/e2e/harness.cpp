// The start of the program under test up to its first window, with one failure message for every
// test, and the changeable clock's file.
#include "harness.h"

#include "programrun.h"
#include "xserver.h"

#include <QSaveFile>

ShownWindow startAndWaitForWindow(XServer &server, ProgramRun &run, const QString &nameRegex, int timeoutMs)
{
    ShownWindow shown;
    if (!run.start()) {
        shown.failure = QStringLiteral("the program did not start: %1").arg(run.errorString()).toLocal8Bit();
        return shown;
    }
    // A program that has ended shows no window any more: no use waiting out the time.
    shown.id = server.waitForWindow(run.pid(), nameRegex, timeoutMs, [&run] { return run.isRunning(); });
    if (!shown.id) {
        const QString which = nameRegex.isEmpty() ? QStringLiteral("no window of the program")
                                                  : QStringLiteral("no window named /%1/").arg(nameRegex);
        const QString when = run.isRunning() ? QStringLiteral("within %1 ms").arg(timeoutMs)
                                             : QStringLiteral("before the program ended");
        // One pass of arg(): the program's standard error may hold a "%1" of its own.
        shown.failure = QStringLiteral("%1 appeared %2; the program: %3").arg(which, when, run.outcome()).toLocal8Bit();
    }
    return shown;
}

bool setFakeClock(const QString &path, const QDateTime &moment)
{
    const qint64 offset = moment.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((offset >= 0 ? "+" : "") + QByteArray::number(offset) + '\n');
    return file.commit();
}

QDateTime fakeNow(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QDateTime::currentDateTime().addSecs(file.readAll().trimmed().toLongLong());
}
