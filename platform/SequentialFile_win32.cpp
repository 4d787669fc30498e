#include "platform/SequentialFile.h"

#include <windows.h>

#include <utility>

#include "platform/Error.h"

namespace platform {

SequentialFile::SequentialFile(const std::string& path) : path_(path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw IoError(DescribeLastError("cannot open", path));
    file_ = reinterpret_cast<intptr_t>(file);
    // A pipe or a device opens as well as a file does, but has no contents to read whole.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        Release();
        throw IoError("cannot read " + path + " (not a file)");
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        const std::string message = DescribeLastError("cannot read the size of", path);
        Release();
        throw IoError(message);
    }
    size_ = static_cast<uint64_t>(size.QuadPart);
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
    if (file_ == -1)
        throw IoError("cannot read a closed file: " + path_);
    // ReadFile takes 32-bit counts.
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file_), buffer, chunk, &got, nullptr))
        throw IoError(DescribeLastError("cannot read", path_));
    return got;
}

void SequentialFile::Release() noexcept {
    if (file_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(file_));
        file_ = -1;
    }
}

}  // namespace platform
