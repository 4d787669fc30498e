#pragma once
// How the tools write sizes, times and bars for people.
#include <cstdint>
#include <string>

namespace tools {

// "0 B", "999 B", "1.0 KiB", "12.3 MiB", "1.00 GiB".
std::string FormatBytes(uint64_t bytes);
// "0.4 s", "12.0 s", "1:05", "1:02:03"; a negative or unknown time is "--:--".
std::string FormatDuration(double seconds);
// FormatBytes of the bytes per second + "/s".
std::string FormatRate(double bytesPerSecond);
// "[#####-----]" with width cells inside the brackets; fraction is clamped into 0..1.
std::string RenderBar(double fraction, int width);
// text cut or padded with blanks to exactly width characters.
std::string FitToWidth(const std::string& text, size_t width);

}  // namespace tools
