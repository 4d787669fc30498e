/*
 * Keeps the test-only fault settings as process-wide state: the arming calls store a path ending
 * and a byte limit under one mutex, and WriteFaultDue and FlushFaultDue answer the file layer's
 * questions from them.
 */
#include "platform/FileFaults.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace testing {

namespace {
// A seam for tests, so a process-wide setting: the file layer has no other way to be told.
std::atomic<bool> armed{false};
std::mutex mutex;
std::string ending;
uint64_t limit = 0;
std::atomic<bool> flushesArmed{false};
std::string flushEnding;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
}  // namespace

void FailWritesPast(const std::string& pathEnding, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    ending = pathEnding;
    limit = bytes;
    armed = true;
}

void StopFailingWrites() {
    std::lock_guard<std::mutex> lock(mutex);
    armed = false;
}

bool WriteFaultDue(const std::string& path, uint64_t position, size_t count) {
    // The atomic flag lets the unarmed case return without the mutex; it is read again under the
    // lock since a Stop call may land in between.
    if (!armed)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    // With limit 100, a 10-byte write at position 95 would reach 105 and fails; at 90 it ends at
    // 100 and passes.
    return armed && EndsWith(path, ending) && position + count > limit;
}

void FailFlushesOf(const std::string& pathEnding) {
    std::lock_guard<std::mutex> lock(mutex);
    flushEnding = pathEnding;
    flushesArmed = true;
}

void StopFailingFlushes() {
    std::lock_guard<std::mutex> lock(mutex);
    flushesArmed = false;
}

bool FlushFaultDue(const std::string& path) {
    if (!flushesArmed)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    return flushesArmed && EndsWith(path, flushEnding);
}

}  // namespace testing
}  // namespace platform
