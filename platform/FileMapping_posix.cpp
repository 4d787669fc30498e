#include "platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/Error.h"

namespace platform {

FileMapping::FileMapping(const std::string& path) : path_(path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; the type is
    // checked on the open descriptor, so nothing can swap the file in between.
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
        throw IoError("cannot map " + path + " (not a file)");
    }
    size_ = static_cast<uint64_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileMapping::~FileMapping() { Release(); }

FileMapping::FileMapping(FileMapping&& other) noexcept
    : path_(std::move(other.path_)), size_(other.size_), file_(other.file_), mapping_(other.mapping_),
      view_(other.view_), viewLength_(other.viewLength_) {
    other.file_ = -1;
    other.view_ = nullptr;
    other.viewLength_ = 0;
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        size_ = other.size_;
        file_ = other.file_;
        view_ = other.view_;
        viewLength_ = other.viewLength_;
        other.file_ = -1;
        other.view_ = nullptr;
        other.viewLength_ = 0;
    }
    return *this;
}

const uint8_t* FileMapping::View(uint64_t offset, size_t length) {
    Unmap();
    if (file_ < 0 || length == 0 || offset % ViewAlignment != 0 || offset > size_ || length > size_ - offset)
        throw IoError("cannot map a view of " + path_ + " (outside the file)");
    // Filling the page tables up front is cheaper than one fault per page for a file in cache.
    void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, static_cast<int>(file_),
                      static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        throw IoError(DescribeLastError("cannot map a view of", path_));
    madvise(view, length, MADV_SEQUENTIAL);
    view_ = view;
    viewLength_ = length;
    return static_cast<const uint8_t*>(view);
}

void FileMapping::Unmap() {
    if (view_ != nullptr) {
        munmap(view_, viewLength_);
        view_ = nullptr;
        viewLength_ = 0;
    }
}

void FileMapping::Release() noexcept {
    Unmap();
    if (file_ >= 0) {
        close(static_cast<int>(file_));
        file_ = -1;
    }
}

}  // namespace platform
