#pragma once
// Walking a folder tree. Names are 8-bit strings in the system code page, as everywhere else.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct FolderEntry {
    std::string Relative;     // below the root, "/" between folders on every system
    bool IsFolder = false;    // links to folders are reported but never entered
    bool IsRegular = false;   // a plain file (or a link to one)
    uint64_t Size = 0;        // of a plain file
};

// Calls visit for everything below root, a folder before its contents; when visit returns
// false for a folder, its contents are left out. The order within a folder is the system's.
// Throws IoError naming the folder that cannot be read.
void WalkFolder(const std::string& root, const std::function<bool(const FolderEntry&)>& visit);

}  // namespace platform
