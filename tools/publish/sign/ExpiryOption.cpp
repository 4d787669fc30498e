/*
 * Turns an --expires-after value into seconds. The last character picks the unit and the rest must
 * be 1 to 12 decimal digits; anything else is a usage error quoting the text.
 */
#include "tools/publish/sign/ExpiryOption.h"

#include "tools/common/CommandLine.h"

namespace publish {

int64_t ParseExpiresAfter(const std::string& text) {
    const auto refuse = [&text] {
        return tools::UsageError("--expires-after takes a number and a unit, d, h, m or s (30d, 12h, 90s), "
                                 "up to 3650d; not '" + text + "'");
    };
    if (text.size() < 2)
        throw refuse();
    int64_t unit = 0;
    switch (text.back()) {
    case 'd': unit = 24 * 3600; break;
    case 'h': unit = 3600; break;
    case 'm': unit = 60; break;
    case 's': unit = 1; break;
    default: throw refuse();
    }
    const std::string digits = text.substr(0, text.size() - 1);
    // Twelve digits at most keeps stoll and the multiplication within int64. Signs and blanks are
    // refused, and "d" alone already failed the length check.
    if (digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw refuse();
    const int64_t seconds = std::stoll(digits) * unit;
    // "30d" gives 30 × 86400 = 2592000. "0h" gives 0 and is refused, as is anything past 3650
    // days.
    if (seconds <= 0 || seconds > MaxExpiresAfter)
        throw refuse();
    return seconds;
}

}  // namespace publish
