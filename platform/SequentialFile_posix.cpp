#include "platform/SequentialFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/Error.h"

namespace platform {

SequentialFile::SequentialFile(const std::string& path) : path_(path) {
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
        Release();
        throw IoError(message);
    }
    if (!S_ISREG(info.st_mode)) {
        Release();
        throw IoError("cannot read " + path + " (not a file)");
    }
    size_ = static_cast<uint64_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

SequentialFile::~SequentialFile() { Release(); }

SequentialFile::SequentialFile(SequentialFile&& other) noexcept
    : path_(std::move(other.path_)), size_(other.size_), file_(other.file_) {
    other.file_ = -1;
}

SequentialFile& SequentialFile::operator=(SequentialFile&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        size_ = other.size_;
        file_ = other.file_;
        other.file_ = -1;
    }
    return *this;
}

size_t SequentialFile::Read(void* buffer, size_t count) {
    if (file_ < 0)
        throw IoError("cannot read a closed file: " + path_);
    for (;;) {
        const ssize_t got = read(static_cast<int>(file_), buffer, count);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            throw IoError(DescribeLastError("cannot read", path_));
    }
}

void SequentialFile::Release() noexcept {
    if (file_ >= 0) {
        close(static_cast<int>(file_));
        file_ = -1;
    }
}

}  // namespace platform
