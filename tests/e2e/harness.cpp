// The start of the program under test up to its first window, with one failure message for every test.
#include "harness.h"

#include "programrun.h"
#include "xserver.h"

ShownWindow startAndWaitForWindow(XServer &server, ProgramRun &run, const QString &nameRegex, int timeoutMs)
{
    ShownWindow shown;
    if (!run.start()) {
        shown.failure = QStringLiteral("the program did not start: %1").arg(run.errorString()).toLocal8Bit();
        return shown;
    }
    shown.id = server.waitForWindow(run.pid(), nameRegex, timeoutMs);
    if (!shown.id) {
        const QString which = nameRegex.isEmpty() ? QStringLiteral("no window of the program")
                                                  : QStringLiteral("no window named /%1/").arg(nameRegex);
        // One pass of arg(): the program's standard error may hold a "%1" of its own.
        shown.failure = QStringLiteral("%1 appeared within %2 ms; the program: %3")
                            .arg(which, QString::number(timeoutMs), run.outcome())
                            .toLocal8Bit();
    }
    return shown;
}
