#include "tools/common/LiveLine.h"

#include "data/ShownText.h"
#include "tools/common/Format.h"

namespace tools {

namespace {
constexpr std::chrono::milliseconds Interval{50};
}

// One column is kept free: a line that fills the last column wraps on some consoles.
LiveLine::LiveLine(std::FILE* out, int width) : out_(out), width_(width > 2 ? width - 1 : 1) {}

LiveLine::~LiveLine() { Finish(); }

bool LiveLine::Due() const { return std::chrono::steady_clock::now() - drawnAt_ >= Interval; }

void LiveLine::Draw(const std::string& text, bool force) {
    if (!force && !Due())
        return;
    last_ = FitToWidth(ShownText(text), width_);
    std::fputc('\r', out_);
    std::fputs(last_.c_str(), out_);
    std::fflush(out_);
    shown_ = true;
    drawnAt_ = std::chrono::steady_clock::now();
}

void LiveLine::Finish() {
    if (!shown_)
        return;
    std::fputc('\n', out_);
    std::fflush(out_);
    shown_ = false;
}

void LiveLine::Print(const std::string& line) {
    const std::string text = ShownText(line);
    if (shown_) {
        std::fputc('\r', out_);
        // Blanks over the rest of the live line; a longer text is printed whole.
        std::fputs(text.size() < width_ ? FitToWidth(text, width_).c_str() : text.c_str(), out_);
        std::fputc('\n', out_);
        shown_ = false;
        drawnAt_ = {};
    } else {
        std::fputs(text.c_str(), out_);
        std::fputc('\n', out_);
    }
    std::fflush(out_);
}

std::string ElideMiddle(const std::string& text, size_t width) {
    if (text.size() <= width)
        return text;
    static const std::string dots = "...";
    if (width <= dots.size())
        return text.substr(text.size() - width);
    // The end is what tells files apart (the name): it gets two thirds.
    const size_t kept = width - dots.size();
    const size_t head = kept / 3;
    return text.substr(0, head) + dots + text.substr(text.size() - (kept - head));
}

}  // namespace tools
