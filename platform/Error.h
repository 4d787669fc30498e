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

// Text that should have been a number was not.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds "what: path (reason)" with the system's text for the last OS error.
std::string DescribeLastError(const std::string& what, const std::string& path);

}  // namespace platform
