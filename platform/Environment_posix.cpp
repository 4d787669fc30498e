/*
 * Makes a relative path variable absolute on POSIX by prefixing what CurrentDirectory returns; a
 * leading slash counts as absolute.
 */
#include "platform/Environment.h"

#include <cstdlib>

#include "platform/Error.h"
#include "platform/Files.h"

namespace platform {

void MakeEnvironmentPathAbsolute(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || value[0] == '\0' || value[0] == '/')
        return;
    // Nothing is normalised: "./a" becomes the folder, "/", then "./a".
    const std::string absolute = CurrentDirectory() + "/" + value;
    if (setenv(name.c_str(), absolute.c_str(), 1) != 0)
        throw std::runtime_error("Cannot set " + name + " to " + absolute);
}

}  // namespace platform
