#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Error.h"

namespace platform {

ReadOnlyFile::ReadOnlyFile(const std::string& path, const char* use) : path_(path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; the type is
    // checked on the open descriptor, so nothing can swap the file in between. On a regular
    // file the flag changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw IoError(DescribeLastError("cannot open", path));
    file_ = fd;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const std::string message = DescribeLastError("cannot read the size of", path);
        Close();
        throw IoError(message);
    }
    if (!S_ISREG(info.st_mode)) {
        Close();
        throw IoError(std::string("cannot ") + use + " " + path + " (not a file)");
    }
    size_ = static_cast<uint64_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void ReadOnlyFile::Close() noexcept {
    if (file_ != -1) {
        close(static_cast<int>(file_));
        file_ = -1;
    }
}

}  // namespace platform
