#pragma once
// Time limits for tests of what a stalled, silent or trickling server does. Far shorter than the
// product's (15 s, 30 s, 1 KiB/s over 60 s), so such a test waits seconds, not minutes; long
// enough that a loopback server that does answer always answers in time, with the machine ten
// times as busy as a quiet one (a sanitizer build answers a request in tens of milliseconds).
#include <chrono>

#include "platform/Http.h"

namespace testing_support {

inline platform::HttpLimits ShortLimits() {
    platform::HttpLimits limits;
    limits.Connect = std::chrono::seconds(5);
    limits.Silence = std::chrono::seconds(5);
    limits.LowSpeedBytes = 1024;
    limits.LowSpeedTime = std::chrono::seconds(8);
    // Requests made again wait next to nothing, a Retry-After included.
    limits.FirstWait = std::chrono::milliseconds(1);
    limits.LongestWait = std::chrono::milliseconds(20);
    return limits;
}

}  // namespace testing_support
