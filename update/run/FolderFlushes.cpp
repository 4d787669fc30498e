/*
 * Collects the parent folder of each moved file in a set, then flushes each distinct folder once,
 * emptying the set first.
 */
#include "update/run/FolderFlushes.h"

#include <vector>

#include "platform/Files.h"

void FolderFlushes::Moved(const std::string& file) { folders_.insert(platform::ParentDirectory(file)); }

void FolderFlushes::FlushAll() {
    const std::vector<std::string> folders(folders_.begin(), folders_.end());
    folders_.clear();
    platform::FlushFolders(folders);
}
