#include "app/startup.h"

#include <QFile>

QString dataDirectory(const char *home)
{
    if (!home)
        return QString();
    // HOME holds file-system bytes, so it is decoded the way file names are.
    return QFile::decodeName(home) + QStringLiteral("/.velmorin");
}
