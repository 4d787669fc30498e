/*
 * Copies a file to its backup through a working name, moving it over the backup only when the copy
 * reports success.
 */
#include "update/run/Backup.h"

#include "data/WorkingNames.h"
#include "platform/Files.h"
#include "platform/ScopedRemove.h"

void KeepBackup(const std::string& local, const std::string& copy) {
    platform::ForceDirectories(platform::ParentDirectory(copy));
    const std::string work = copy + WorkSuffix;
    ScopedRemove removeWork;
    removeWork.Arm(work);
    if (platform::CopyFileOverwrite(local, work))
        platform::MoveReplacing(work, copy);
    removeWork.Release();
}
