#pragma once
// Enters a folder for the length of a scope and returns to the folder it came from, on every
// path out. The update run takes its game folder from the current directory, which is one per
// process: tests that use this must not run side by side in one process.
#include <filesystem>
#include <string>

namespace testing_support {

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace testing_support
