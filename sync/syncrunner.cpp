// SyncRunner: the running program's sync passes at start, after its own changes and at the minute tick.
#include "sync/syncrunner.h"

#include "dates/clock.h"
#include "settings/settings.h"
#include "store/diagnostics.h"
#include "sync/syncpass.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// How long after a change the pass comes: a burst of changes (an edit saves and reschedules)
// makes one pass.
constexpr int PassDelayMs = 300;
// How long the window waits for another pass before it tries again later.
constexpr int BusyRetryMs = 1000;

FileStamp fileStamp(const QByteArray &path)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return {};
    return {qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, quint64(info.st_ino),
            qint64(info.st_size)};
}

} // namespace

SyncRunner::SyncRunner(QObject *parent) : QObject(parent)
{
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &SyncRunner::runPass);
}

SyncRunner::~SyncRunner()
{
    if (soon_.isActive())
        runPass();
}

void SyncRunner::passNow()
{
    readSetting();
    runPass();
}

void SyncRunner::storeChanged()
{
    if (!folder_.isEmpty())
        soon_.start(PassDelayMs);
}

void SyncRunner::minuteTick()
{
    const bool settingChanged = readSetting();
    if (folder_.isEmpty())
        return;
    if (settingChanged || fileStamp(folder_) != folderStamp_)
        runPass();
}

void SyncRunner::dismissed(int id, int minutes, const QDateTime &moment)
{
    if (folder_.isEmpty() || id == 0)
        return;
    dismissals_.push_back({id, minutes, moment.toUTC()});
    soon_.start(PassDelayMs);
}

bool SyncRunner::acknowledged(int id, int minutes, const QDateTime &due) const
{
    for (const Acknowledgement &ack : acknowledgements_) {
        if (ack.id == id && ack.minutes == minutes && due <= ack.until)
            return true;
    }
    return false;
}

bool SyncRunner::readSetting()
{
    const QByteArray path = programSettingsPath();
    const FileStamp stamp = fileStamp(path);
    if (settingsRead_ && stamp == settingsStamp_)
        return false;
    settingsRead_ = true;
    settingsStamp_ = stamp;
    const QByteArray folder = loadSettings(path).syncFolder;
    const bool changed = folder != folder_;
    folder_ = folder;
    if (changed) {
        folderStamp_ = FileStamp();
        acknowledgements_.clear();
    }
    return changed;
}

void SyncRunner::runPass()
{
    soon_.stop();
    if (folder_.isEmpty())
        return;
    SyncRequest request;
    request.folder = folder_;
    request.now = currentDateTime();
    request.dismissals = std::move(dismissals_);
    dismissals_.clear();
    // The window does not wait for a long pass of the command line: it comes again shortly.
    request.lockWaitMs = BusyRetryMs;
    const SyncSummary summary = runSyncPass(request);
    if (summary.busy) {
        dismissals_ = std::move(request.dismissals);
        soon_.start(BusyRetryMs);
        return;
    }
    for (const QString &line : summary.messages)
        writeDiagnosticLine(line);
    if (!summary.error.isEmpty()) {
        writeDiagnosticLine(QStringLiteral("sync failed: %1").arg(summary.error));
        // A dismissal not written yet is tried again by the next pass.
        for (const Acknowledgement &dismissal : request.dismissals)
            dismissals_.push_back(dismissal);
        folderStamp_ = FileStamp();
        return;
    }
    folderStamp_ = summary.folderStamp;
    acknowledgements_ = summary.acknowledgements;
}
