#include "update/run/FolderFlushes.h"

#include <exception>

#include "platform/Files.h"

void FolderFlushes::Moved(const std::string& file) { folders_.insert(platform::ParentDirectory(file)); }

void FolderFlushes::FlushAll() {
    std::exception_ptr failure;
    for (const std::string& folder : folders_) {
        try {
            platform::FlushFolder(folder);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    folders_.clear();
    if (failure)
        std::rethrow_exception(failure);
}
