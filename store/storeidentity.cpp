// StoreIdentity: one stat call, compared field by field.
#include "store/storeidentity.h"

#include <sys/stat.h>

// Snapshots a file's metadata and compares two snapshots, the remaining fields counting only when
// both files exist.
bool StoreIdentity::operator==(const StoreIdentity &other) const
{
    if (exists != other.exists)
        return false;
    return !exists || (device == other.device && inode == other.inode && size == other.size &&
                       modifiedNSecs == other.modifiedNSecs);
}

StoreIdentity storeIdentity(const QByteArray &path)
{
    struct stat status
    {
    };
    StoreIdentity identity;
    // Any failure of stat, not only a missing file, returns the default identity, equal to a
    // missing file's.
    if (::stat(path.constData(), &status) != 0)
        return identity;
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    // Joined in 64 bits, so 2 s and 5 ns give 2000000005.
    identity.modifiedNSecs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}
