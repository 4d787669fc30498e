#pragma once
// Making a request again when it failed for a passing reason: a server restarting, a connection
// reset under load, a body cut short, a host asking to come back later. One loop for every
// request of a session, whatever the client underneath.
#include <atomic>
#include <chrono>
#include <functional>

#include "platform/Http.h"

namespace platform {

// Whether the same request may well succeed a moment later. A refused connection may not (the
// host is down: the next host is the better bet), nor an answer of 4xx other than 408 and 429,
// nor a stop.
bool PassingFailure(const HttpResult& result, bool aborted);

// How long to wait before try number `next` (2 for the first repeat) after result: FirstWait
// doubled for each repeat before it, or the server's Retry-After; never more than LongestWait.
std::chrono::milliseconds WaitBeforeTry(const HttpLimits& limits, int next, const HttpResult& result);

class HttpRetries {
public:
    explicit HttpRetries(const HttpLimits& limits) : limits_(limits) {}

    // Makes the request through perform, again as the limits allow while it fails for a passing
    // reason; a body cut short only when the sink can start over. The waits end early on abort.
    HttpResult Run(HttpSink& sink, const std::atomic<bool>& aborted, const std::function<HttpResult()>& perform);

private:
    // Takes wait from what is left of RunWaits; false when not that much is left.
    bool Reserve(std::chrono::milliseconds wait);

    const HttpLimits limits_;
    std::atomic<long long> waited_{0};  // milliseconds
};

}  // namespace platform
