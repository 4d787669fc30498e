/*
 * Reads a file in order with one ReadFile per call, at most 1 GiB at a time, so a call may return
 * fewer bytes than were asked.
 */
#include "platform/SequentialFile.h"

#include <windows.h>

#include "platform/Error.h"

namespace platform {

size_t SequentialFile::Read(void* buffer, size_t count) {
    if (!file_.IsOpen())
        throw IoError("cannot read a closed file: " + file_.Path());
    // ReadFile takes 32-bit counts.
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file_.Native()), buffer, chunk, &got, nullptr))
        throw IoError(DescribeLastError("cannot read", file_.Path()));
    // got is 0 at the end of the file, which callers take as the end.
    return got;
}

}  // namespace platform
