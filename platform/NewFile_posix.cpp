/*
 * The POSIX forms of the new-file helpers: WriteNewFile lets open itself refuse any existing
 * entry, so no separate check can race with the creation, and KindOfEntry sorts a name by lstat
 * without following a link.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Error.h"

namespace platform {

void WriteNewFile(const std::string& path, const std::string& contents, bool ownerOnly) {
    // O_EXCL with O_CREAT fails on anything already at path, and O_NOFOLLOW keeps a link there
    // from being followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0)
        throw IoError(DescribeLastError("Cannot create", path));
    const bool written = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
                         fsync(fd) == 0;
    // The message is built before close, which could change errno.
    const std::string error = written ? std::string() : DescribeLastError("Cannot write", path);
    close(fd);
    if (!written) {
        // Only reached after this call created the file, so nothing older is removed.
        unlink(path.c_str());
        throw IoError(error);
    }
}

EntryKind KindOfEntry(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        // ENOTDIR: a folder part of the path is no folder, so nothing can stand at the name.
        if (errno == ENOENT || errno == ENOTDIR)
            return EntryKind::Missing;
        throw IoError(DescribeLastError("Cannot look at", path));
    }
    if (S_ISREG(info.st_mode))
        return EntryKind::RegularFile;
    if (S_ISLNK(info.st_mode))
        return EntryKind::SymbolicLink;
    return EntryKind::Other;
}

}  // namespace platform
