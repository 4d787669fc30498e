/*
 * Takes the system's hardware thread count alone, clamped to 1 through 8.
 */
#include "platform/CoreCount.h"

#include <algorithm>
#include <thread>

namespace platform {

unsigned CoreCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace platform
