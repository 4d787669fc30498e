#include "platform/NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Error.h"

namespace platform {

void WriteNewFile(const std::string& path, const std::string& contents, bool ownerOnly) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0)
        throw IoError(DescribeLastError("Cannot create", path));
    const bool written = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
                         fsync(fd) == 0;
    const std::string error = written ? std::string() : DescribeLastError("Cannot write", path);
    close(fd);
    if (!written) {
        unlink(path.c_str());
        throw IoError(error);
    }
}

}  // namespace platform
