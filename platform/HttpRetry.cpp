#include "platform/HttpRetry.h"

#include <algorithm>
#include <thread>

namespace platform {

bool PassingFailure(const HttpResult& result, bool aborted) {
    if (result.Ok || aborted)
        return false;
    switch (result.Outcome) {
    case HttpOutcome::Refused:
        return result.Status == 408 || result.Status == 429 || result.Status >= 500;
    case HttpOutcome::CutShort:
        // A host that ran out of time is not asked again in this run: the next one is.
        return !result.TimedOut;
    case HttpOutcome::NotOpened:
        // A reset or a connection closed before the answer; a time limit, a refused connection,
        // a URL that is no URL, a redirect refused are not passing.
        return result.Broken && !result.TimedOut;
    case HttpOutcome::Complete:
        break;
    }
    return false;
}

std::chrono::milliseconds WaitBeforeTry(const HttpLimits& limits, int next, const HttpResult& result) {
    std::chrono::milliseconds wait = limits.FirstWait;
    for (int repeat = 2; repeat < next && wait < limits.LongestWait; ++repeat)
        wait *= 2;
    if (result.RetryAfter >= 0)
        wait = std::chrono::seconds(result.RetryAfter);
    return std::min(wait, limits.LongestWait);
}

bool HttpRetries::Reserve(std::chrono::milliseconds wait) {
    long long before = waited_.load();
    do {
        if (before + wait.count() > limits_.RunWaits.count())
            return false;
    } while (!waited_.compare_exchange_weak(before, before + wait.count()));
    return true;
}

HttpResult HttpRetries::Run(HttpSink& sink, const std::atomic<bool>& aborted,
                            const std::function<HttpResult()>& perform) {
    HttpResult result = perform();
    for (int next = 2; next <= limits_.Tries && PassingFailure(result, aborted); ++next) {
        // What reached the sink must go first, or the next answer would be glued to it.
        if (result.Outcome == HttpOutcome::CutShort && !sink.Restart())
            break;
        const std::chrono::milliseconds wait = WaitBeforeTry(limits_, next, result);
        if (!Reserve(wait))
            break;
        // In small steps, so that a stop ends the wait at once.
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!aborted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
        if (aborted)
            break;
        const int tries = next;
        result = perform();
        result.Tries = tries;
    }
    return result;
}

}  // namespace platform
