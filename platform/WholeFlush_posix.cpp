/*
 * Lets the POSIX file code replace its per-file flushes with a single syncfs on file systems known
 * to be covered by one. Only Linux builds have either check; elsewhere both answer false.
 */
#include "platform/WholeFlush.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>

namespace platform {

bool WholeFlushCovers(int fd, dev_t& device) {
#ifdef __linux__
    struct statfs system;
    struct stat info;
    if (fstatfs(fd, &system) != 0 || fstat(fd, &info) != 0)
        return false;
    // Set once both queries have worked and before the type is looked at, so the device is filled
    // in whether or not it is covered.
    device = info.st_dev;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    (void)device;
    return false;
#endif
}

bool FlushWholeFileSystem(int fd) {
#ifdef __linux__
    return syncfs(fd) == 0;
#else
    (void)fd;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace platform
