// The sync folder as the program's settings name it, and what a sync folder must be.
#include "sync/syncsetting.h"

#include "settings/settings.h"
#include "store/fileguard.h"
#include "sync/vdirfolder.h"

#include <QFile>

QByteArray configuredSyncFolder()
{
    return loadSettings(programSettingsPath()).syncFolder;
}

QString syncFolderRefusal(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return QStringLiteral("the sync folder must be an absolute path, not '%1'").arg(QFile::decodeName(path));
    QString error;
    if (!makePrivateDirectory(path, &error))
        return error;
    if (const QByteArray refusal = directoryRefusal(path); !refusal.isEmpty())
        return QString::fromLocal8Bit(refusal);
    return {};
}
