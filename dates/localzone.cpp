// The identity of the local time zone, from TZ and the system's zone file.
#include "dates/localzone.h"

#include <cstdlib>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray localZoneIdentity()
{
    QByteArray identity("TZ=");
    if (const char *zone = std::getenv("TZ"))
        identity += zone;
    else
        identity += '\x01'; // unset differs from empty
    const char *const systemZone = "/etc/localtime";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(systemZone, target, sizeof target);
    identity += '\n';
    if (length > 0)
        identity.append(target, length);
    struct stat status
    {
    };
    // Not the modification time: packages replace a zone file by a new one (a new inode), and
    // the time alone moves when a faked clock is set.
    if (::stat(systemZone, &status) == 0) {
        identity += '\n' + QByteArray::number(static_cast<qulonglong>(status.st_dev)) + ':' +
                    QByteArray::number(static_cast<qulonglong>(status.st_ino)) + ':' +
                    QByteArray::number(static_cast<qlonglong>(status.st_size));
    }
    return identity;
}
