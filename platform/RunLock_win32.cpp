#include "platform/RunLock.h"

#include <windows.h>

#include <thread>

#include "platform/Error.h"

namespace platform {

namespace {

const auto RetryPause = std::chrono::milliseconds(50);

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The locked handle is still the file at path: its holder did not remove it meanwhile.
bool StillAtPath(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION opened, named;
    if (!GetFileInformationByHandle(handle, &opened))
        return false;
    HANDLE atPath = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (atPath == INVALID_HANDLE_VALUE)
        return false;
    const bool same = GetFileInformationByHandle(atPath, &named) && SameFile(opened, named);
    CloseHandle(atPath);
    return same;
}

bool IsRegularFile(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

bool TryLock(HANDLE handle) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(RunLockByte);
    at.OffsetHigh = static_cast<DWORD>(RunLockByte >> 32);
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

RunLock::RunLock(const std::string& path, std::chrono::milliseconds wait) : path_(path), handle_(-1) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Shared for everything: the byte lock, not the sharing mode, is what excludes, since a
        // native run of the tools under the same folder sees only the byte lock. A reparse point
        // at the name is opened itself, never followed, and refused.
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD error = ERROR_SUCCESS;
        if (handle != INVALID_HANDLE_VALUE && !IsRegularFile(handle)) {
            CloseHandle(handle);
            throw IoError(path + " is not a regular file (a link, a device or a folder); remove it");
        }
        if (handle == INVALID_HANDLE_VALUE) {
            // A file being deleted by its last holder answers "access denied" for a moment.
            error = GetLastError();
            if (error != ERROR_ACCESS_DENIED)
                throw IoError(DescribeLastError("cannot open the lock file", path));
        } else if (TryLock(handle)) {
            if (StillAtPath(handle, path)) {
                handle_ = reinterpret_cast<intptr_t>(handle);
                return;
            }
            CloseHandle(handle);
            continue;  // the holder removed it as it let go: take the new one
        } else {
            error = GetLastError();
            CloseHandle(handle);
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION && error != ERROR_IO_PENDING) {
                SetLastError(error);
                throw IoError(DescribeLastError("cannot lock", path));
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            SetLastError(error);
            if (error == ERROR_ACCESS_DENIED)
                throw IoError(DescribeLastError("cannot open the lock file", path));
            throw LockBusy("another update run is using this game folder (" + path + " is locked)");
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

RunLock::~RunLock() {
    // Removed while still locked, through the handle itself, so that only this run's file goes.
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    FILE_DISPOSITION_INFO remove = {};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(handle);
}

}  // namespace platform
