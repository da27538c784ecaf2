// The data directory: where the store keeps the event file, derived from HOME.
#include "store/datadirectory.h"

#include <QFile>

QString dataDirectory(const char *home)
{
    if (!home)
        return QString();
    // HOME holds file-system bytes, so it is decoded the way file names are.
    return QFile::decodeName(home) + QStringLiteral("/.velmorin");
}
