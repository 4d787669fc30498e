#pragma once
// HTTP GET of one URL with the body handed to a sink as it arrives, so that the transfer knows
// nothing of where the bytes go. Redirects are followed, proxies are the system's, https checks
// certificates.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The agent name of every request.
inline constexpr char HttpAgent[] = "TorvaneAgent";

class HttpSink {
public:
    virtual ~HttpSink() = default;
    // The answer was accepted (status below 400): called once, before the first byte, also for
    // an empty body. expectedSize is the announced length, -1 when none was announced.
    virtual void Begin(int64_t expectedSize) = 0;
    virtual void Write(const void* data, size_t count) = 0;
};

struct HttpResult {
    bool Ok = false;    // the whole body reached the sink
    int Status = 0;     // status of the last answer; 0 when none came
    std::string Error;  // why not, naming the URL; empty when Ok
};

// Not Ok when the URL cannot be opened, the answer is 400 or above, or the body ends early or
// the connection breaks. An error the sink raises goes to the caller once the handles are closed.
HttpResult HttpGet(const std::string& url, HttpSink& sink);

}  // namespace platform
