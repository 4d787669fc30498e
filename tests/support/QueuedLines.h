#pragma once
// The list lines of queued entries, in queue order, for comparing a queue with what was listed.
#include <string>
#include <vector>

#include "data/ListEntry.h"

namespace testing_support {

inline std::vector<std::string> QueuedLines(const std::vector<ListedFile>& queue) {
    std::vector<std::string> lines;
    lines.reserve(queue.size());
    for (const ListedFile& entry : queue)
        lines.push_back(entry.Line);
    return lines;
}

}  // namespace testing_support
