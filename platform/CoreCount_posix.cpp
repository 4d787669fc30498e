#include "platform/CoreCount.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

unsigned CoreCount() {
    // The cores this process may run on (taskset, a container's share), not all the machine has:
    // more threads than those only take turns.
    unsigned cores = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

}  // namespace platform
