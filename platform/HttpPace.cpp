/*
 * Judges two ways a transfer gives up. Received records when the byte count last changed, for
 * Silent. It also moves the low-speed window on once a whole window has passed fast enough.
 * BodyBegins restarts that window, so the wait for the answer and the header bytes are never
 * judged as slow body. Silent and TooSlow only read this state.
 */
#include "platform/HttpPace.h"

namespace platform {

namespace {

// Rounds up to whole seconds for the messages: 1500 ms gives 2, 1000 ms gives 1.
long long Seconds(std::chrono::milliseconds time) { return static_cast<long long>((time.count() + 999) / 1000); }

}  // namespace

HttpPace::HttpPace(const HttpLimits& limits, Clock::time_point start)
    : limits_(limits), lastByte_(start), windowStart_(start) {}

void HttpPace::Received(uint64_t received, Clock::time_point now) {
    if (received != received_) {
        received_ = received;
        lastByte_ = now;
    }
    // The window moves only when a full window has passed at enough speed; a slow window stays
    // put, so TooSlow keeps reporting it.
    if (now - windowStart_ >= limits_.LowSpeedTime && TooSlow(now).empty()) {
        windowStart_ = now;
        windowBytes_ = received_;
    }
}

void HttpPace::BodyBegins(Clock::time_point now) {
    windowStart_ = now;
    windowBytes_ = received_;
}

std::string HttpPace::Silent(Clock::time_point now) const {
    if (now - lastByte_ < limits_.Silence)
        return std::string();
    return "Nothing received for " + std::to_string(Seconds(limits_.Silence)) + " s";
}

std::string HttpPace::TooSlow(Clock::time_point now) const {
    const auto window = now - windowStart_;
    if (window < limits_.LowSpeedTime)
        return std::string();
    const double seconds = std::chrono::duration<double>(window).count();
    // The body must average LowSpeedBytes per second over the whole window: with 1000 bytes per
    // second and a window of 30.5 s, 30500 bytes pass and 30499 fail.
    if (static_cast<double>(received_ - windowBytes_) >= static_cast<double>(limits_.LowSpeedBytes) * seconds)
        return std::string();
    return "Slower than " + std::to_string(limits_.LowSpeedBytes) + " bytes per second for " +
           std::to_string(Seconds(limits_.LowSpeedTime)) + " s";
}

}  // namespace platform
