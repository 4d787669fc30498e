#pragma once
// One update run at a time in a game folder: a lock on a file there, held while the object
// lives. Both builds take the same lock, a write lock on the file's first byte (Windows:
// LockFileEx; elsewhere: an fcntl record lock, which is what Wine makes of LockFileEx), so the
// Windows launcher under Wine and a native run exclude each other. The holder removes the file
// before it lets go, and a lock taken on a file that is no longer the one at the path is given
// up and tried again (so a run that opened the old file and one that made a new one never both
// hold it). The lock goes with the process: a crashed run never leaves the folder locked, at
// most an empty file that the next run takes.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// Another run still held the lock when the wait ran out.
class LockBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The byte both builds lock.
inline constexpr uint64_t RunLockByte = 0;

class RunLock {
public:
    // Creates path if missing and takes its lock, trying again while another holder has it,
    // for up to wait. LockBusy when it is still taken then, IoError when the file cannot be
    // opened; both name path.
    RunLock(const std::string& path, std::chrono::milliseconds wait);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    std::string path_;
    intptr_t handle_;  // HANDLE or file descriptor
};

}  // namespace platform
