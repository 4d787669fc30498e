#include "tools/update/ProgressLine.h"

#include <string>
#include <vector>

#include "tools/common/Format.h"
#include "tools/common/LiveLine.h"

namespace {

// The status keeps at least this much before the numbers give way: enough for the end of a path.
constexpr size_t NameRoom = 28;

std::string Percent(double fraction) {
    if (!(fraction >= 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    return std::to_string(static_cast<int>(fraction * 100 + 1e-9)) + "%";
}

std::string Join(const std::vector<std::string>& parts) {
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty())
            line += "  ";
        line += part;
    }
    return line;
}

}  // namespace

std::string FitStatus(const std::string& status, size_t width) {
    if (status.size() <= width)
        return status;
    const size_t blank = status.find(' ');
    if (blank != std::string::npos && blank + 1 + 4 <= width) {
        const std::string word = status.substr(0, blank + 1);
        return word + tools::ElideMiddle(status.substr(blank + 1), width - word.size());
    }
    return tools::ElideMiddle(status, width);
}

std::string RenderDownloadLine(const DownloadProgress& p, size_t width) {
    const std::string percent = Percent(p.Fraction);
    const std::string bytes = tools::FormatBytes(p.Done) + " / " + tools::FormatBytes(p.ToDo);
    const std::string rate = p.BytesPerSecond >= 0 ? tools::FormatRate(p.BytesPerSecond) : "--/s";
    const std::string left = tools::FormatDuration(p.SecondsLeft) + " left";
    // From the fullest line to the barest; the first that leaves the name its room is drawn.
    const std::vector<std::vector<std::string>> layouts = {
        {tools::RenderBar(p.Fraction, 20) + " " + percent, bytes, rate, left},
        {tools::RenderBar(p.Fraction, 10) + " " + percent, bytes, rate, left},
        {percent, bytes, rate, left},
        {percent, bytes, left},
        {percent, bytes},
        {percent},
    };
    const size_t nameRoom = p.Status.size() < NameRoom ? p.Status.size() : NameRoom;
    for (const auto& layout : layouts) {
        const std::string numbers = Join(layout);
        if (p.Status.empty() && numbers.size() <= width)
            return numbers;
        if (numbers.size() + 2 + nameRoom <= width)
            return numbers + "  " + FitStatus(p.Status, width - numbers.size() - 2);
    }
    return FitStatus(p.Status, width);
}
