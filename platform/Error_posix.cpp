/*
 * Builds the message from strerror of errno, read first so the string building cannot change it.
 */
#include "platform/Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string DescribeLastError(const std::string& what, const std::string& path) {
    const int code = errno;
    return what + ": " + path + " (" + std::strerror(code) + ")";
}

}  // namespace platform
