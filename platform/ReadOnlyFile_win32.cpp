/*
 * Opens a file to read on Windows while others may still read and write it, and refuses anything
 * but a disk file before taking its size. Each failure closes the handle and raises IoError naming
 * the path.
 */
#include "platform/ReadOnlyFile.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

ReadOnlyFile::ReadOnlyFile(const std::string& path, const char* use) : path_(path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("cannot open", path));
    // Stored before the checks, so that Close releases the handle on each failure below.
    file_ = reinterpret_cast<intptr_t>(file);
    // A pipe or a device opens as well as a file does, but has no contents to read whole.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        Close();
        throw IoError(std::string("cannot ") + use + " " + path + " (not a file)");
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        // The message is built before Close, whose CloseHandle could change the last error it
        // reports.
        const std::string message = DescribeLastError("cannot read the size of", path);
        Close();
        throw IoError(message);
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
}

void ReadOnlyFile::Close() noexcept {
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
        file_ = -1;
    }
}

}  // namespace platform
