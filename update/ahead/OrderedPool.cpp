#include "update/ahead/OrderedPool.h"

#include <algorithm>
#include <thread>

unsigned CoreCount() {
    // hardware_concurrency may not know (0); more than a few threads would only add memory and
    // disk seeks to a 32-bit process.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}
