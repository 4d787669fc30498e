#pragma once
// The error kinds the rest of the system raises. Every message names the file, URL or text.
#include <stdexcept>
#include <string>

namespace platform {

// A file or folder operation failed (the run-time input/output error).
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writing or flushing a file failed for a reason of the local disk itself: it is full, over
// its quota, read only or failing. Fetching the bytes again from elsewhere would fail the same,
// so whatever is being written fails without a second download.
class LocalWriteError : public IoError {
public:
    explicit LocalWriteError(const std::string& what, bool outOfRoom = false) : IoError(what), outOfRoom_(outOfRoom) {}
    // The disk is full or over its quota, not read only or failing: the player can make room.
    bool OutOfRoom() const { return outOfRoom_; }

private:
    bool outOfRoom_;
};

// Text that should have been a number was not.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds "what: path (reason)" with the system's text for the last OS error.
std::string DescribeLastError(const std::string& what, const std::string& path);

}  // namespace platform
