#pragma once
// One line of a terminal redrawn in place ("\r" and blanks, which every console understands),
// at most every 50 ms unless forced, so that a busy loop does not spend its time drawing.
#include <chrono>
#include <cstdio>
#include <string>

namespace tools {

class LiveLine {
public:
    LiveLine(std::FILE* out, int width);
    ~LiveLine();
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;

    // Whether a Draw now would show (the throttle has run out).
    bool Due() const;
    // Shows text (cut to the width) in place of the line drawn before. Here and in Print,
    // control characters are shown escaped (ShownText): only this line draws on the terminal.
    void Draw(const std::string& text, bool force = false);
    // Leaves the last drawn line on screen and moves below it.
    void Finish();
    // Prints a line of its own above the live line, which is drawn again at the next Draw.
    void Print(const std::string& text);

private:
    std::FILE* out_;
    size_t width_;
    bool shown_ = false;
    std::string last_;
    std::chrono::steady_clock::time_point drawnAt_{};
};

// text cut to at most width characters by putting "..." in place of its middle, so that both
// its start and, at twice that length, its end (a file's name) stay readable; text that fits
// is left as it is.
std::string ElideMiddle(const std::string& text, size_t width);

}  // namespace tools
