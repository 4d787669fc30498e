#pragma once
// For tests only: a full disk on demand. Once armed, a write to a file whose path ends with
// pathEnding fails as the system fails it on a full disk (ENOSPC, ERROR_DISK_FULL) when it would
// take that file past bytes; the error then goes the way a real one goes. A failing disk the
// same way: the flush of a file whose path ends with pathEnding fails as on a disk that cannot
// write (EIO, ERROR_IO_DEVICE). Nothing in the product arms either.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace testing {

void FailWritesPast(const std::string& pathEnding, uint64_t bytes);
void StopFailingWrites();

// Whether the write of count bytes at position of path is to fail (File_posix, File_win32).
bool WriteFaultDue(const std::string& path, uint64_t position, size_t count);

void FailFlushesOf(const std::string& pathEnding);
void StopFailingFlushes();
// Whether flushing path to the disk is to fail (File_posix, File_win32).
bool FlushFaultDue(const std::string& path);

}  // namespace testing
}  // namespace platform
