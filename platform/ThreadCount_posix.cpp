/*
 * Counts threads from the "Threads:" line of /proc/self/status; without that file or line the
 * answer is 0.
 */
#include "platform/ThreadCount.h"

#include <fstream>
#include <string>

namespace platform {

unsigned ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(8)));
    return 0;
}

}  // namespace platform
