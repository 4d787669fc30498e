#pragma once
// For the POSIX file routines: one flush of a whole file system in place of one per file.
#include <sys/types.h>

namespace platform {

// Whether what is open at fd lies on a file system whose flush as a whole puts every file's
// bytes and records on the disk, so that one such flush stands for a flush of each file;
// device names the file system. Others, FUSE and network file systems among them, may keep a
// file's bytes until that very file is flushed.
bool WholeFlushCovers(int fd, dev_t& device);
// Flushes the whole file system of fd (syncfs); false with errno set when that failed.
bool FlushWholeFileSystem(int fd);

}  // namespace platform
