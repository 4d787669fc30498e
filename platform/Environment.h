#pragma once
// The process's environment variables.
#include <string>

namespace platform {

// A variable that names a file or folder relative to the current folder is rewritten to its
// absolute path, so that it still names the same one once the program changes folders. Nothing
// happens when the variable is unset, empty or already absolute.
void MakeEnvironmentPathAbsolute(const std::string& name);

}  // namespace platform
