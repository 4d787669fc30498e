#pragma once
// A regular file opened to be read from its start to its end, sharing read and write with
// other processes (a game may still be writing its log). Anything but a regular file (a folder,
// a pipe, a device) is refused without waiting on it. Closed when the object goes away. The
// open descriptor or handle that SequentialFile reads and FileMapping maps.
#include <cstdint>
#include <string>

namespace platform {

class ReadOnlyFile {
public:
    // IoError naming the file when it cannot be opened or its size read; "cannot <use> <path>
    // (not a file)" when it is no regular file.
    ReadOnlyFile(const std::string& path, const char* use);
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size when the file was opened.
    uint64_t Size() const { return size_; }
    // The HANDLE or file descriptor; -1 once moved from.
    intptr_t Native() const { return file_; }
    bool IsOpen() const { return file_ != -1; }
    const std::string& Path() const { return path_; }

private:
    void Close() noexcept;

    std::string path_;
    uint64_t size_ = 0;
    intptr_t file_ = -1;
};

}  // namespace platform
