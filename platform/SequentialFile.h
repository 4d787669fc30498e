#pragma once
// A regular file read once from its start to its end, opened as ReadOnlyFile says (shared with
// writers, anything but a regular file refused). Closed when the object goes away.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ReadOnlyFile.h"

namespace platform {

class SequentialFile {
public:
    // IoError naming the file when it cannot be opened or is no regular file.
    explicit SequentialFile(const std::string& path) : file_(path, "read") {}

    // The size when the file was opened.
    uint64_t Size() const { return file_.Size(); }
    // Up to count bytes from where the last read ended; 0 at the end. IoError naming the file.
    size_t Read(void* buffer, size_t count);

    const std::string& Path() const { return file_.Path(); }

private:
    ReadOnlyFile file_;
};

}  // namespace platform
