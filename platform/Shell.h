#pragma once
// Shell operations on whole folders.
#include <string>

namespace platform {

// Removes the folder with everything in it, read-only files included, silently and without
// the recycle bin. true when the whole tree is gone.
bool DeleteTree(const std::string& path);

}  // namespace platform
