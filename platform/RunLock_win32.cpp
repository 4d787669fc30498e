#include "platform/RunLock.h"

#include <windows.h>

#include <thread>

#include "platform/Error.h"

namespace platform {

namespace {
const auto RetryPause = std::chrono::milliseconds(50);
}  // namespace

RunLock::RunLock(const std::string& path, std::chrono::milliseconds wait) : path_(path), handle_(-1) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // No sharing at all: while this handle is open nobody else can open the file, and the
        // file goes when it is closed.
        // A reparse point at the name is opened itself, never followed, and refused (closing
        // it then removes the link, not what it points to).
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
                handle_ = reinterpret_cast<intptr_t>(handle);
                return;
            }
            CloseHandle(handle);
            throw IoError(path + " is not a regular file (a link, a device or a folder); remove it");
        }
        // A file being deleted by its last holder answers "access denied" for a moment.
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            throw IoError(DescribeLastError("cannot open the lock file", path));
        if (std::chrono::steady_clock::now() >= deadline) {
            SetLastError(error);
            if (error == ERROR_ACCESS_DENIED)
                throw IoError(DescribeLastError("cannot open the lock file", path));
            throw LockBusy("another update run is using this game folder (" + path + " is locked)");
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

RunLock::~RunLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace platform
