// The store check: what is wrong with the events' file or folder, and the box that says so once.
#include "app/storecheck.h"

#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/eventfile.h"
#include "store/fileguard.h"
#include "store/store.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

StoreProblemPresenter &presenter()
{
    static StoreProblemPresenter installed;
    return installed;
}

QString text(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// A diagnostic of the store as one line of text, its line break gone.
QString cause(const QByteArray &diagnostic)
{
    return QString::fromLocal8Bit(diagnostic.trimmed()).replace(QLatin1Char('\n'), QLatin1String("; "));
}

const QString RestoreAdvice =
    QStringLiteral("Close the program, then run velmorin --repair in a terminal: it keeps the file aside as it is, "
                   "recovers every event that can be read and names the newest sound safety copy "
                   "(Event.gdbm.backup beside the file), which velmorin --restore puts back.");

std::optional<StoreProblem> directoryProblem(const QByteArray &directory)
{
    const QByteArray refusal = directoryRefusal(directory);
    if (!refusal.isEmpty()) {
        return StoreProblem{
            QStringLiteral("Events cannot be saved"),
            QStringLiteral("The program does not write to its data folder %1, so nothing you change is saved.")
                .arg(text(directory)),
            cause(refusal),
            QStringLiteral("Make the folder yours and writable by you alone (chmod 700 %1), then start the program "
                           "again.")
                .arg(text(directory))};
    }
    struct stat info;
    if (::stat(directory.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // The store's own attempt says why, as the system put it (and makes it, if it can now).
        const DiagnosticCapture attempt;
        if (dbMakeDirectory() == 0)
            return std::nullopt;
        return StoreProblem{
            QStringLiteral("Events cannot be saved"),
            QStringLiteral("The data folder %1 cannot be made, so no event can be read or saved.").arg(text(directory)),
            cause(attempt.text()),
            QStringLiteral("Make your home folder (%1) writable by you, or start the program with a HOME it can write "
                           "to.")
                .arg(text(directoryOf(directory)))};
    }
    if (::faccessat(AT_FDCWD, directory.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        return StoreProblem{
            QStringLiteral("Events cannot be saved"),
            QStringLiteral("The data folder %1 cannot be written to, so nothing you change is saved.")
                .arg(text(directory)),
            QString::fromLocal8Bit(std::strerror(errno)),
            QStringLiteral("Make the folder writable by you (a read-only file system must be mounted for writing), "
                           "then start the program again.")};
    }
    return std::nullopt;
}

std::optional<StoreProblem> fileProblem(ScanEnd scan)
{
    if (scan == ScanEnd::Whole || !eventFileExists())
        return std::nullopt;
    if (scan == ScanEnd::Damaged) {
        return StoreProblem{QStringLiteral("Event file damaged"),
                            QStringLiteral("The event file %1 is damaged: only part of its events could be read, "
                                           "and the calendar and the reminders show only those.")
                                .arg(eventFileName()),
                            QStringLiteral("a walk over its records broke off"), RestoreAdvice};
    }
    // Opened again for reading only, so that the store says once more why it cannot be.
    const DiagnosticCapture attempt;
    const bool opened = dbOpen(EventClass, DbReader) != 0;
    dbClose(EventClass);
    if (opened)
        return std::nullopt;
    return StoreProblem{
        QStringLiteral("Event file unreadable"),
        QStringLiteral("The event file %1 cannot be read: the calendar and the reminders show no event.")
            .arg(eventFileName()),
        cause(attempt.text()),
        QStringLiteral("If its permissions keep you out, make it yours and readable by you (chmod 600 %1). If it is "
                       "damaged: %2")
            .arg(eventFileName(), RestoreAdvice)};
}

void showWarningBox(QWidget *window, const StoreProblem &problem)
{
    auto *box = new QMessageBox(QMessageBox::Warning, problem.title, problem.text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(problem.advice);
    box->setDetailedText(problem.cause);
    box->setObjectName(QStringLiteral("storeWarning"));
    // Not modal: the ticks and the reminders go on behind it.
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

std::optional<StoreProblem> storeProblem(ScanEnd scan)
{
    // Without HOME the store lives in the working directory, which is the user's own choice.
    const QByteArray directory = dbDirectory();
    if (!directory.isEmpty()) {
        if (std::optional<StoreProblem> problem = directoryProblem(directory))
            return problem;
    }
    return fileProblem(scan);
}

void setStoreProblemPresenter(StoreProblemPresenter installed)
{
    presenter() = std::move(installed);
}

StoreCheck::StoreCheck(QWidget *window) : QObject(window), window_(window) {}

void StoreCheck::check(ScanEnd scan)
{
    if (told_)
        return;
    const std::optional<StoreProblem> problem = storeProblem(scan);
    if (!problem)
        return;
    told_ = true;
    writeDiagnosticLine(problem->text + QStringLiteral(" (") + problem->cause + QStringLiteral(") ") + problem->advice);
    if (presenter()) {
        presenter()(*problem);
        return;
    }
    // Once the event loop runs: the main window is up by then, and the box comes over it.
    QTimer::singleShot(0, this, [this, shown = *problem] { showWarningBox(window_, shown); });
}
