#pragma once
// Whether a transfer keeps the pace HttpLimits asks for, from the bytes it received and when.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Http.h"

namespace platform {

class HttpPace {
public:
    using Clock = std::chrono::steady_clock;

    HttpPace(const HttpLimits& limits, Clock::time_point start);

    // received: all bytes so far (headers may count); call it whenever something may have come.
    void Received(uint64_t received, Clock::time_point now);
    // The body of the answer begins: the low speed is judged over the body only, from now on.
    void BodyBegins(Clock::time_point now);

    // "" while the server says something often enough; else why the request gives up.
    std::string Silent(Clock::time_point now) const;
    // "" while the body comes fast enough; else why the request gives up.
    std::string TooSlow(Clock::time_point now) const;

private:
    HttpLimits limits_;
    uint64_t received_ = 0;
    Clock::time_point lastByte_;
    // The low speed is judged over whole windows of LowSpeedTime.
    Clock::time_point windowStart_;
    uint64_t windowBytes_ = 0;  // received_ when the window began
};

}  // namespace platform
