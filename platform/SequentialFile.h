#pragma once
// A regular file read once from its start to its end, sharing read and write with other
// processes (a game may still be writing its log). Anything but a regular file (a folder, a
// pipe, a device) is refused without waiting on it. Closed when the object goes away.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SequentialFile {
public:
    // IoError naming the file when it cannot be opened or is no regular file.
    explicit SequentialFile(const std::string& path);
    ~SequentialFile();
    SequentialFile(SequentialFile&& other) noexcept;
    SequentialFile& operator=(SequentialFile&& other) noexcept;
    SequentialFile(const SequentialFile&) = delete;
    SequentialFile& operator=(const SequentialFile&) = delete;

    // The size when the file was opened.
    uint64_t Size() const { return size_; }
    // Up to count bytes from where the last read ended; 0 at the end. IoError naming the file.
    size_t Read(void* buffer, size_t count);

    const std::string& Path() const { return path_; }

private:
    void Release() noexcept;

    std::string path_;
    uint64_t size_ = 0;
    intptr_t file_ = -1;  // HANDLE or file descriptor; -1 when closed
};

}  // namespace platform
