// The program's event file: where it is, found by HOME's bytes.
#include "store/eventfile.h"

#include "store/datadirectory.h"
#include "store/store.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

void useProgramStore()
{
    dbSetDirectory(dataDirectory(std::getenv("HOME")));
}

QByteArray eventFilePath()
{
    return dbFilePath(EventClass);
}

QByteArray eventLockPath()
{
    return eventFilePath() + ".lock";
}

bool eventFileExists()
{
    struct stat info;
    // lstat() does not follow a link, so a dangling one counts as there too. ENOTDIR means that a
    // parent in the path is no directory, so nothing can stand below it.
    return ::lstat(eventFilePath().constData(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

QString eventFileName()
{
    return dbFileName(EventClass);
}
