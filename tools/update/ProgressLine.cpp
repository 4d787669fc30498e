#include "tools/update/ProgressLine.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/common/Format.h"
#include "tools/common/LiveLine.h"

namespace {

// The status keeps at least this much before the numbers give way: enough for the end of a path.
constexpr size_t NameRoom = 28;
// Cells of the bar: it takes what the fields leave, within these.
constexpr size_t MinBar = 4, MaxBar = 20;
// Every field has a fixed width, whatever its number, so that the bar keeps its width and the
// fields their places from one update to the next: "100%", "1023.9 MiB", "1023.9 MiB/s",
// "99:59:59" (FormatBytes and FormatDuration are no longer below 1000 GiB and 100 hours).
constexpr size_t PercentWidth = 4, BytesWidth = 10, RateWidth = 12, TimeWidth = 8;

std::string Percent(double fraction) {
    if (!(fraction >= 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    return std::to_string(static_cast<int>(fraction * 100 + 1e-9)) + "%";
}

std::string Right(const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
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

// What one line shows, from the fullest to the barest.
struct Layout {
    bool Bar, Percent, Bytes, Total, Rate, Left, Name;
};
// The name goes before the bytes and the time left do; the percentage and the rate first.
constexpr Layout Layouts[] = {
    {true, true, true, true, true, true, true},     {true, true, true, true, false, true, true},
    {true, false, true, true, false, true, true},   {true, true, true, true, true, true, false},
    {true, true, true, true, false, true, false},   {true, false, true, true, false, true, false},
    {true, false, true, false, false, true, false}, {false, false, true, false, false, true, false},
    {false, true, false, false, false, false, false},
};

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
    const std::string percent = Right(Percent(p.Fraction), PercentWidth);
    const std::string done = Right(tools::FormatBytes(p.Done), BytesWidth);
    const std::string total = done + " / " + Right(tools::FormatBytes(p.ToDo), BytesWidth);
    const std::string rate = Right(p.BytesPerSecond >= 0 ? tools::FormatRate(p.BytesPerSecond) : "--/s", RateWidth);
    const std::string left = Right(tools::FormatDuration(p.SecondsLeft), TimeWidth) + " left";
    for (const Layout& layout : Layouts) {
        if (layout.Name && p.Status.empty())
            continue;
        std::vector<std::string> fields;
        if (layout.Percent)
            fields.push_back(percent);
        if (layout.Bytes)
            fields.push_back(layout.Total ? total : done);
        if (layout.Rate)
            fields.push_back(rate);
        if (layout.Left)
            fields.push_back(left);
        std::string numbers = Join(fields);
        const size_t name = layout.Name ? 2 + NameRoom : 0;
        if (layout.Bar) {
            // "[" cells "] " before the fields.
            const size_t fixed = numbers.size() + 3 + name;
            if (fixed + MinBar > width)
                continue;
            const size_t cells = std::min(MaxBar, width - fixed);
            numbers = tools::RenderBar(p.Fraction, static_cast<int>(cells)) + " " + numbers;
        } else if (numbers.size() + name > width) {
            continue;
        }
        if (!layout.Name)
            return numbers;
        return numbers + "  " + FitStatus(p.Status, width - numbers.size() - 2);
    }
    return FitStatus(p.Status, width);
}
