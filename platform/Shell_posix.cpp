#include "platform/Shell.h"

#include <filesystem>
#include <system_error>

namespace platform {

bool DeleteTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

// The native tools show no web pages, so nothing of theirs has a link to open.
bool OpenInDefaultBrowser(const std::string&) { return false; }

}  // namespace platform
