#pragma once
// --expires-after DURATION: how long a signed list stays good.
#include <cstdint>
#include <string>

namespace publish {

// The longest expiry taken: ten years.
constexpr int64_t MaxExpiresAfter = int64_t{3650} * 24 * 3600;

// "30d", "12h", "15m", "90s": a whole number above 0 and one unit (days, hours, minutes,
// seconds), in seconds; tools::UsageError naming the option for anything else.
int64_t ParseExpiresAfter(const std::string& text);

}  // namespace publish
