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
    if (!armed)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    return armed && path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0 &&
           position + count > limit;
}

}  // namespace testing
}  // namespace platform
