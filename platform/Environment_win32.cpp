/*
 * Makes a relative path variable absolute on Windows with GetFullPathNameA, which resolves it
 * against the current drive and folder, then writes it back to both environment copies.
 */
#include "platform/Environment.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace platform {

void MakeEnvironmentPathAbsolute(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || value[0] == '\0')
        return;
    const std::string given = value;
    std::vector<char> full(MAX_PATH);
    DWORD length = GetFullPathNameA(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // When the buffer is too small the call returns the size needed, its null included, so it is
    // retried once with that room; zero or a second overflow fails.
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameA(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size())
        throw std::runtime_error("Cannot make " + name + " absolute: " + given);
    const std::string absolute(full.data(), length);
    // A value that already was a full path is left untouched.
    if (absolute == given)
        return;
    // Both the C runtime's copy, which getenv reads, and the process's.
    if (_putenv((name + "=" + absolute).c_str()) != 0 || !SetEnvironmentVariableA(name.c_str(), absolute.c_str()))
        throw std::runtime_error("Cannot set " + name + " to " + absolute);
}

}  // namespace platform
