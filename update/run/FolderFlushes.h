#pragma once
// The folders whose records of files moved into them still have to reach the disk. Each is
// flushed once, however many files moved into it: a flush per file would make a run of many
// small files wait on the disk once for each. Where the system can, one flush of their file
// system serves them all.
#include <set>
#include <string>

class FolderFlushes {
public:
    // file was moved into place with platform::MoveReplacing.
    void Moved(const std::string& file);
    // Flushes every folder (platform::FlushFolders); IoError naming the first one that failed,
    // once all were tried.
    void FlushAll();

private:
    std::set<std::string> folders_;
};
