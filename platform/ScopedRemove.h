#pragma once
// Removes a file when it goes away, unless released: a working file that must not outlive a
// failed step.
#include <string>
#include <utility>

#include "platform/Files.h"

class ScopedRemove {
public:
    ScopedRemove() = default;
    ~ScopedRemove() {
        if (!path_.empty())
            platform::RemoveFile(path_);
    }
    ScopedRemove(const ScopedRemove&) = delete;
    ScopedRemove& operator=(const ScopedRemove&) = delete;

    void Arm(std::string path) { path_ = std::move(path); }
    void Release() { path_.clear(); }

private:
    std::string path_;
};
