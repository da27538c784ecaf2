// The data directory: where the store keeps the event file, derived from HOME.
#include "store/datadirectory.h"

QByteArray dataDirectory(const char *home)
{
    if (!home)
        return QByteArray();
    // HOME holds file-system bytes: a round trip through text would replace those that are not
    // UTF-8, and the store would live in another directory.
    return QByteArray(home) + "/.velmorin";
}
