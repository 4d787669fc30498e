#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/Error.h"

namespace platform {

namespace {

const auto RetryPause = std::chrono::milliseconds(50);

// The locked descriptor is still the file at path: its holder did not remove it meanwhile.
bool StillAtPath(int fd, const std::string& path) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// A write lock on the file's first byte. It is a record lock, the kind Wine takes on the host's
// file for a Windows program's LockFileEx, so a run of the Windows launcher and a native run see
// each other. An open file description lock belongs to this descriptor alone: a second RunLock in
// this process waits just as another process would, and closing another descriptor of the same
// file does not drop it.
int TryLock(int fd) {
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = RunLockByte;
    range.l_len = 1;
    int locked;
    while ((locked = fcntl(fd, F_OFD_SETLK, &range)) != 0 && errno == EINTR) {
    }
    return locked;
}

}  // namespace

RunLock::RunLock(const std::string& path, std::chrono::milliseconds wait) : path_(path), handle_(-1) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The lock file is the name itself: a link there (a dangling one too) is not followed
        // to make or lock a file elsewhere, and a pipe is not waited on.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == ELOOP)
            throw IoError(path + " is a symbolic link, not the lock file; remove it");
        if (fd < 0)
            throw IoError(DescribeLastError("cannot open the lock file", path));
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            throw IoError(path + " is not a regular file (a pipe, a device or a folder); remove it");
        }
        const int locked = TryLock(fd);
        if (locked == 0 && StillAtPath(fd, path)) {
            handle_ = fd;
            return;
        }
        const int error = errno;
        close(fd);
        const bool busy = locked != 0 && (error == EAGAIN || error == EACCES);
        if (locked != 0 && !busy) {
            errno = error;
            throw IoError(DescribeLastError("cannot lock", path));
        }
        if (busy && std::chrono::steady_clock::now() >= deadline)
            throw LockBusy("another update run is using this game folder (" + path + " is locked)");
        if (busy)
            std::this_thread::sleep_for(RetryPause);
    }
}

RunLock::~RunLock() {
    unlink(path_.c_str());
    close(static_cast<int>(handle_));
}

}  // namespace platform
