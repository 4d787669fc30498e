/*
 * Moves a ReadOnlyFile's descriptor or handle to a new owner and closes it when the object goes; a
 * moved-from object keeps -1, which IsOpen reads as closed.
 */
#include "platform/ReadOnlyFile.h"

#include <utility>

namespace platform {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : path_(std::move(other.path_)), size_(other.size_), file_(std::exchange(other.file_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // A self-move would otherwise close the file it keeps.
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        size_ = other.size_;
        file_ = std::exchange(other.file_, -1);
    }
    return *this;
}

}  // namespace platform
