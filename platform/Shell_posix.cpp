#include "platform/Shell.h"

#include <filesystem>
#include <system_error>

namespace platform {

bool DeleteTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

}  // namespace platform
