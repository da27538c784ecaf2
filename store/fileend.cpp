// Reads the first bytes of a GDBM file: its magic number and where it says the file ends.
#include "store/fileend.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The start of GDBM's file header with a 64-bit off_t, the only size GDBM opens here.
struct HeaderStart
{
    std::int32_t magic;
    std::int32_t blockSize;
    std::int64_t directory;
    std::int32_t directorySize;
    std::int32_t directoryBits;
    std::int32_t bucketSize;
    std::int32_t bucketElements;
    std::int64_t nextBlock; // the end of the file
};
static_assert(offsetof(HeaderStart, nextBlock) == 32, "GDBM's header has no padding");
static_assert(sizeof(off_t) == 8, "GDBM's files hold 64-bit offsets");

// The magic numbers of GDBM's old format, its standard one and its numbered-sync one, all with
// the header above.
constexpr std::int32_t OldMagic = 0x13579ace;
constexpr std::int32_t StandardMagic = 0x13579acf;
constexpr std::int32_t NumberedSyncMagic = 0x13579ad1;

} // namespace

bool endsBeforeItsHeaderSays(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    HeaderStart header;
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return false;
    if (header.magic != OldMagic && header.magic != StandardMagic && header.magic != NumberedSyncMagic)
        return false;
    return header.nextBlock > info.st_size;
}

bool startsAsGdbmFile(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    if (info.st_size == 0)
        return true;
    std::uint32_t magic = 0;
    if (::pread(fd, &magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic))
        return false;
    for (const std::int32_t known : {OldMagic, StandardMagic, NumberedSyncMagic}) {
        const auto value = static_cast<std::uint32_t>(known);
        const std::uint32_t swapped =
            (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
        if (magic == value || magic == swapped)
            return true;
    }
    return false;
}
