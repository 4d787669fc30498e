/*
 * Builds the message from the system's text for GetLastError, trimmed of trailing blanks and dots,
 * or just the error number when Windows has no text for it.
 */
#include "platform/Error.h"

#include <windows.h>

namespace platform {

std::string DescribeLastError(const std::string& what, const std::string& path) {
    const DWORD code = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, sizeof text, nullptr);
    // System texts end in ".\r\n"; the message puts them in parentheses.
    while (length > 0 && (static_cast<unsigned char>(text[length - 1]) <= ' ' || text[length - 1] == '.'))
        --length;
    // FormatMessageA returns 0 when it fails, which gives text such as "error 5".
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
    return what + ": " + path + " (" + reason + ")";
}

}  // namespace platform
