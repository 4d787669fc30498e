#include "platform/CoreCount.h"

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

namespace platform {

unsigned CoreCount() {
    // The cores this process may run on (a start /affinity, a job object), not all the machine
    // has: more threads than those only take turns.
    unsigned cores = 0;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        cores = static_cast<unsigned>(std::bitset<sizeof process * 8>(process).count());
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

}  // namespace platform
