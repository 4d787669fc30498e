#pragma once
// For tests only: a full disk on demand. Once armed, a write to a file whose path ends with
// pathEnding fails as the system fails it on a full disk (ENOSPC, ERROR_DISK_FULL) when it would
// take that file past bytes; the error then goes the way a real one goes. Nothing in the
// product arms it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace testing {

void FailWritesPast(const std::string& pathEnding, uint64_t bytes);
void StopFailingWrites();

// Whether the write of count bytes at position of path is to fail (File_posix, File_win32).
bool WriteFaultDue(const std::string& path, uint64_t position, size_t count);

}  // namespace testing
}  // namespace platform
