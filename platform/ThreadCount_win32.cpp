/*
 * Counts this process's threads by walking a system-wide Toolhelp thread snapshot and keeping the
 * entries whose owner is this process.
 */
#include "platform/ThreadCount.h"

#include <windows.h>
#include <tlhelp32.h>

namespace platform {

namespace {

// Closes the snapshot on every return.
struct SnapshotHandle {
    explicit SnapshotHandle(HANDLE handle) : handle(handle) {}
    ~SnapshotHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    SnapshotHandle(const SnapshotHandle&) = delete;
    SnapshotHandle& operator=(const SnapshotHandle&) = delete;
    HANDLE handle;
};

}  // namespace

unsigned ThreadCount() {
    // The snapshot holds every thread of the system; ours are those this process owns.
    const SnapshotHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.handle == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    // dwSize must be set before Thread32First, so that the call knows the size of the entry it
    // fills.
    entry.dwSize = sizeof entry;
    unsigned count = 0;
    for (BOOL more = Thread32First(snapshot.handle, &entry); more; more = Thread32Next(snapshot.handle, &entry))
        if (entry.th32OwnerProcessID == self)
            ++count;
    return count;
}

}  // namespace platform
