// The command line's sync actions: --sync-folder and --sync-now.
#include "cli/syncaction.h"

#include "cli/output.h"
#include "dates/clock.h"
#include "settings/settings.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "sync/syncpass.h"
#include "sync/syncsetting.h"

#include <QDir>
#include <QFile>

namespace {

// Serves both turning sync on and turning it off: an empty folder is how the settings say that
// sync is off. On failure the message is already written, so callers only return a status.
bool setSyncFolder(const QByteArray &folder)
{
    QString error;
    if (updateSettings(
            programSettingsPath(), [&folder](Settings &settings) { settings.syncFolder = folder; }, &error))
        return true;
    writeDiagnosticLine(error);
    return false;
}

} // namespace

int runSyncFolderAction(const QString &value)
{
    useProgramStore();
    // "status" and "off" are taken as words before any path is considered. A folder with such a
    // name can still be given by its absolute path.
    if (value == QLatin1String("status")) {
        const QByteArray folder = configuredSyncFolder();
        writeLine(folder.isEmpty() ? QStringLiteral("off") : QFile::decodeName(folder));
        return 0;
    }
    if (value == QLatin1String("off"))
        return setSyncFolder(QByteArray()) ? 0 : 1;
    // "/a/b/" and "/a//b" are the folder "/a/b".
    const QByteArray folder =
        value.startsWith(QLatin1Char('/')) ? QFile::encodeName(QDir::cleanPath(value)) : QFile::encodeName(value);
    // The check sees the cleaned path, the same bytes that are stored afterwards. A value that
    // does not begin with "/" is passed on as typed. Refusal comes before saving, so a bad value
    // leaves the earlier setting in place.
    if (const QString refusal = syncFolderRefusal(folder); !refusal.isEmpty()) {
        writeDiagnosticLine(QStringLiteral("--sync-folder: %1.").arg(refusal));
        return 2;
    }
    if (!setSyncFolder(folder))
        return 1;
    // Prints the folder as stored, so "/a/b/" is answered with "sync folder: /a/b".
    writeLine(QStringLiteral("sync folder: %1").arg(QFile::decodeName(folder)));
    return 0;
}

int runSyncNowAction(const QString &flags)
{
    useProgramStore();
    const QByteArray folder = configuredSyncFolder();
    if (folder.isEmpty()) {
        writeDiagnosticLine(QStringLiteral("sync is off; velmorin --sync-folder DIR turns it on."));
        return 1;
    }
    SyncRequest request;
    request.folder = folder;
    // Splitting compares whole names, not parts of them. Empty flags give a list with one empty
    // string, so deletions are not accepted unless asked for.
    request.acceptDeletes = flags.split(QLatin1Char(' ')).contains(QLatin1String("accept-deletes"));
    request.now = currentDateTime();
    const SyncSummary summary = runSyncPass(request);
    for (const QString &line : summary.messages)
        writeDiagnosticLine(line);
    if (!summary.error.isEmpty())
        writeDiagnosticLine(QStringLiteral("sync failed: %1.").arg(summary.error));
    // The summary line is printed after a failed pass too; the error itself has gone to standard
    // error.
    writeLine(summary.line());
    // Deletions held back give status 1 even without an error, so a calling script can tell that
    // the pass was not complete.
    return summary.error.isEmpty() && !summary.deletesHeld ? 0 : 1;
}
