#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/Error.h"
#include "platform/FileFaults.h"
#include "platform/WholeFlush.h"

namespace platform {

namespace {
// The disk itself refused: full, over quota, read only, failing, or past the size this
// process may write.
bool LocalWriteFailure(int code) {
    return code == ENOSPC || code == EDQUOT || code == EIO || code == EROFS || code == EFBIG;
}

[[noreturn]] void ThrowWriteError(const std::string& what, const std::string& path) {
    const int code = errno;
    const std::string text = DescribeLastError(what, path);
    if (LocalWriteFailure(code))
        throw LocalWriteError(text + ": the local disk refused the write", code == ENOSPC || code == EDQUOT);
    throw IoError(text);
}

const char FlushFailure[] = "cannot flush to disk";

}  // namespace

File::File(const std::string& path, Mode mode) : path_(path), handle_(-1) {
    // A new file: whatever is at the name goes first (a link itself, not what it points to),
    // and the name must still be free when the file is made.
    if (mode == Mode::CreateTruncate && unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
        throw IoError(DescribeLastError("cannot remove what is in the way of", path));
    const bool own = mode == Mode::Append || mode == Mode::ReadOwn;
    const int flags = mode == Mode::ReadDenyWrite ? O_RDONLY
                      : mode == Mode::ReadOwn     ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK
                      : mode == Mode::Append      ? O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK
                                                  : O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (own && errno == ELOOP)
            throw IoError(path + " is a symbolic link, not a regular file; remove it");
        // A pipe without a reader or a socket, opened for writing.
        if (own && errno == ENXIO)
            throw IoError(path + " is not a regular file (a pipe, a device or a folder); remove it");
        throw IoError(DescribeLastError("cannot open", path));
    }
    if (own) {
        struct stat info;
        if (fstat(fd, &info) != 0) {
            const IoError error(DescribeLastError("cannot look at", path));
            close(fd);
            throw error;
        }
        if (!S_ISREG(info.st_mode)) {
            close(fd);
            throw IoError(path + " is not a regular file (a pipe, a device or a folder); remove it");
        }
        position_ = mode == Mode::Append ? static_cast<uint64_t>(info.st_size) : 0;
        // A regular file never waits; writes and reads go on blocking as usual.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    handle_ = fd;
}

File::~File() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_), position_(other.position_) {
    other.handle_ = -1;
    other.position_ = 0;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0)
            close(static_cast<int>(handle_));
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        position_ = other.position_;
        other.handle_ = -1;
        other.position_ = 0;
    }
    return *this;
}

size_t File::Read(void* buffer, size_t count) {
    if (handle_ < 0)
        throw IoError("cannot read a closed file: " + path_);
    for (;;) {
        const ssize_t got = read(static_cast<int>(handle_), buffer, count);
        if (got >= 0) {
            position_ += static_cast<uint64_t>(got);
            return static_cast<size_t>(got);
        }
        if (errno != EINTR)
            throw IoError(DescribeLastError("cannot read", path_));
    }
}

void File::Write(const void* data, size_t count) {
    if (handle_ < 0)
        throw IoError("cannot write a closed file: " + path_);
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t put = -1;
        if (testing::WriteFaultDue(path_, position_, count))
            errno = ENOSPC;
        else
            put = write(static_cast<int>(handle_), bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;  // nothing taken and no error: the disk has no room left
        if (put <= 0)
            ThrowWriteError("cannot write", path_);
        bytes += put;
        count -= static_cast<size_t>(put);
        position_ += static_cast<uint64_t>(put);
    }
}

uint64_t File::Size() const {
    struct stat info;
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0)
        throw IoError(DescribeLastError("cannot read the size of", path_));
    return static_cast<uint64_t>(info.st_size);
}

uint64_t File::Position() const { return position_; }

void File::Seek(uint64_t offset) {
    if (handle_ < 0 || lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw IoError(DescribeLastError("cannot move within", path_));
    position_ = offset;
}

void File::Close() {
    if (handle_ < 0)
        return;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (close(fd) != 0)
        ThrowWriteError("cannot close", path_);
}

void File::Sync() {
    if (testing::FlushFaultDue(path_))
        errno = EIO;
    else if (fsync(static_cast<int>(handle_)) == 0)
        return;
    ThrowWriteError(FlushFailure, path_);
}

std::vector<std::exception_ptr> File::SyncAll(const std::vector<File*>& files) {
    std::vector<std::exception_ptr> failures(files.size());
    std::vector<bool> settled(files.size(), false);
#ifdef __linux__
    // A flush per file waits for the disk's cache each time; one flush of the file system they
    // share waits once for them all.
    std::map<dev_t, std::vector<size_t>> shared;
    for (size_t i = 0; i < files.size(); ++i) {
        dev_t device = 0;
        if (files[i]->handle_ >= 0 && !testing::FlushFaultDue(files[i]->path_) &&
            WholeFlushCovers(static_cast<int>(files[i]->handle_), device))
            shared[device].push_back(i);
    }
    for (const auto& entry : shared) {
        const std::vector<size_t>& group = entry.second;
        // It may fail for another program's file: each of ours is then flushed on its own, and
        // tells its own error.
        if (!FlushWholeFileSystem(static_cast<int>(files[group.front()]->handle_)))
            continue;
        for (size_t i : group) {
            settled[i] = true;
            // An error writing this file out is told to whoever flushes the file system first,
            // which may be another program; it is told to each open file too, once, and only
            // so: waiting for what is under way takes nothing else.
            if (sync_file_range(static_cast<int>(files[i]->handle_), 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE) != 0) {
                try {
                    ThrowWriteError(FlushFailure, files[i]->path_);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            }
        }
    }
#endif
    for (size_t i = 0; i < files.size(); ++i) {
        if (settled[i])
            continue;
        try {
            files[i]->Sync();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    return failures;
}

bool File::IsOpen() const { return handle_ >= 0; }

}  // namespace platform
