// The program's window, a module that the program loads only when it opens one: font,
// application, store directory, the one running copy, main window, event loop.
#include "app/bringtofront.h"
#include "app/mainmenu.h"
#include "app/quitonclose.h"
#include "app/remind.h"
#include "runningcopy/runningcopy.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/store.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

extern "C" Q_DECL_EXPORT int velmorinWindowMain(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Installed before any window exists, so every window uses it; where the family is
    // missing, Qt's font substitution picks a near one.
    QApplication::setFont(QFont(QStringLiteral("adobe"), 12, QFont::Bold));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmorin.Velmorin"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.velmorin.Velmorin")));

    // Both report their own failures; the program starts with whatever the store can give.
    useProgramStore();
    dbCreate(EventClass);

    // One copy per event file: a second start brings the running copy's window up and ends.
    RunningCopy runningCopy(eventFilePath());
    const RunningCopy::Claim claim = runningCopy.claim();
    if (!runningCopy.message().isEmpty())
        writeDiagnosticLine(runningCopy.message());
    if (claim == RunningCopy::AlreadyRunning)
        return 0;
    // The window the user asked for did not come up.
    if (claim == RunningCopy::NotAnswering)
        return 1;

    // A large store does not keep the window from the screen.
    Remind remind(nullptr, ReminderStart::AfterExposure);
    // Closing the main window ends the program even while a calendar or editor is open.
    const QuitOnClose quitOnClose(&remind);
    new MainMenu(&remind); // the window's child
    QObject::connect(&runningCopy, &RunningCopy::showRequested, &remind, [&remind] { bringToFront(&remind); });
    // One stat a minute, on the reminders' own tick rather than a timer of its own.
    QObject::connect(&remind, &Remind::minuteTicked, &runningCopy, &RunningCopy::followReplacedFile);
    remind.show();
    const int status = application.exec();
    // A calendar or editor left open must not outlive the main window.
    closeRemainingWindows();
    return status;
}
