#include "platform/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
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
        // Each open file description locks on its own, so a second RunLock in this process waits
        // just as another process would.
        int locked;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked == 0 && StillAtPath(fd, path)) {
            handle_ = fd;
            return;
        }
        const int error = errno;
        close(fd);
        if (locked != 0 && error != EWOULDBLOCK) {
            errno = error;
            throw IoError(DescribeLastError("cannot lock", path));
        }
        if (locked != 0 && std::chrono::steady_clock::now() >= deadline)
            throw LockBusy("another update run is using this game folder (" + path + " is locked)");
        if (locked != 0)
            std::this_thread::sleep_for(RetryPause);
    }
}

RunLock::~RunLock() {
    unlink(path_.c_str());
    close(static_cast<int>(handle_));
}

}  // namespace platform
