/*
 * Turns byte counts, durations, rates and progress fractions into short text for people;
 * FormatRate builds on FormatBytes, and the other functions stand alone.
 */
#include "tools/common/Format.h"

#include <cmath>
#include <cstdio>

namespace tools {

std::string FormatBytes(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    // Units step by 1024 and stop at TiB, so 2 PiB prints as "2048.00 TiB".
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // KiB and MiB get one decimal and GiB and TiB two, so 1536 bytes gives "1.5 KiB".
    std::snprintf(text, sizeof text, unit >= 2 ? "%.2f %s" : "%.1f %s", value, units[unit]);
    return text;
}

std::string FormatDuration(double seconds) {
    // The negated comparison also catches NaN, because every comparison with NaN is false.
    if (!(seconds >= 0) || std::isinf(seconds))
        return "--:--";
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return text;
    }
    // From a minute up, times round to whole seconds: 3725.4 gives 3725, printed as "1:02:05".
    const long whole = static_cast<long>(seconds + 0.5);
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

std::string FormatRate(double bytesPerSecond) {
    if (!(bytesPerSecond >= 0) || std::isinf(bytesPerSecond))
        bytesPerSecond = 0;
    return FormatBytes(static_cast<uint64_t>(bytesPerSecond)) + "/s";
}

std::string RenderBar(double fraction, int width) {
    if (!(fraction >= 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    // The epsilon absorbs floating-point error just below a whole cell count, so a product meant
    // to be exactly 3 does not truncate to 2.
    const int filled = static_cast<int>(fraction * width + 1e-9);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

std::string FitToWidth(const std::string& text, size_t width) {
    // Longer text is cut to width with no ellipsis.
    if (text.size() >= width)
        return text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

}  // namespace tools
