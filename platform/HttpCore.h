#pragma once
// What every HTTP request decides the same way, whatever client moves its bytes: the headers it
// sends, its time limits, whether an answer is taken, the rules for redirects, its result. A back
// end (Http_posix.cpp, Http_win32.cpp) opens the request, sends it with the headers given here,
// and hands what comes back to an HttpTransfer: the head of the answer, its body in pieces, and
// how its library ended the request. It decides nothing else.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ByteRangeParts.h"
#include "platform/Http.h"
#include "platform/HttpPace.h"

namespace platform {

// true when url is an https one (the scheme in any case).
bool IsHttps(const std::string& url);

// Whether an answer of this status is taken: its body is the file asked for. Only a 2xx one is;
// 206 and 200 both answer a range request (the sink tells them apart). A request of ours is
// never conditional, so a 304 has no copy to point to; a 3xx that came as the last answer is one
// the client did not follow. Those, 416 and every 4xx and 5xx are refused.
bool TakesAnswer(int status);

// The Range header of request ("bytes=N-", "bytes=N-M" or "bytes=N-M,O-P,..."); "" when it asks
// for the whole body. An open range only ever goes out guarded by If-Range: without its
// validator the rest of a changed file could be glued to the start of the old one. A bounded
// one is of a pack, whose name never changes, and goes out guarded or not; so do Ranges.
std::string RangeHeader(const HttpRequest& request);
// std::invalid_argument, naming the URL, for a request whose Ranges are not as HttpRequest
// wants them: each First <= Last, rising with a gap between them, beside no other range field.
void CheckRanges(const HttpRequest& request);
// The If-Range header of request; "" when none goes out.
std::string IfRangeHeader(const HttpRequest& request);

// The head of the last answer, after the redirects the client followed, as the back end read it.
struct HttpHead {
    int Status = 0;
    int64_t Length = -1;  // Content-Length; -1 when none came
    std::string ETag, LastModified, ContentRange, RetryAfter, ContentType;
    std::string FinalUrl;  // where the answer came from; "" when the client does not say
    int Redirects = 0;     // redirects followed to get there
};

// How a back end's request ended, in the core's terms; the back end maps its library's errors.
enum class HttpFault {
    None,              // the client has the whole answer, as far as it knows
    Halted,            // the back end ended it because the transfer told it to (Check, Answer, Body)
    Failed,            // no answer, or a broken one, for a reason a new try would not change
    Broken,            // a reset, or a connection the server closed before the answer was whole
    TimedOut,          // a time limit the client keeps itself (the connect, a blocking read)
    TooManyRedirects,  // the client stopped following after MaxRedirects
    LeftHttps,         // the client refused to follow a redirect from https to plain http
};

struct HttpEnd {
    HttpEnd() = default;
    HttpEnd(HttpFault fault, std::string reason = std::string(), int status = 0)
        : Fault(fault), Reason(std::move(reason)), Status(status) {}

    HttpFault Fault = HttpFault::None;
    std::string Reason;  // the client's words for a fault, without the URL
    int Status = 0;      // of an answer the client had when it failed, taken or not; 0: none
};

// One try of one request, from the headers that go out to the result.
class HttpTransfer {
public:
    using Clock = HttpPace::Clock;

    HttpTransfer(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits, const std::atomic<bool>& aborted,
                 std::string agent);
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // What goes out.
    const std::string& Url() const { return request_.Url; }
    const std::string& Agent() const { return agent_; }
    const HttpLimits& Limits() const { return limits_; }
    // "Name: value" lines beside the agent: the range asked for and its guard.
    std::vector<std::string> HeaderLines() const;
    // A redirect may lead to https only: what came over https is never handed on to plain http.
    bool HttpsOnly() const { return IsHttps(request_.Url); }

    // What comes back. Bytes from the server that are not body (a client that sees its headers).
    void Received(size_t count) { received_ += count; }
    // "" while the request may go on; else why it must end now: a stop, a server silent for too
    // long, a body too slow. Call it whenever something may have come, and about once a second
    // while nothing does.
    const std::string& Check(Clock::time_point now = Clock::now());
    // The head of the last answer, once, before its body: true when the answer is taken and the
    // sink began it; false when the request must end (refused, a redirect rule broken, stopped,
    // or the sink raised).
    bool Answer(const HttpHead& head);
    bool Answered() const { return answered_; }
    // A piece of the taken answer's body, for the sink; false when the request must end (stopped,
    // or the sink raised: the error waits for Result).
    bool Body(const void* data, size_t count);

    // The request's result, once the back end closed what it opened for it; raises what the sink
    // raised.
    HttpResult Result(const HttpEnd& end) const;

private:
    HttpResult Failure(HttpOutcome outcome, int status, const std::string& reason) const;

    const HttpRequest& request_;
    HttpSink& sink_;
    const HttpLimits limits_;
    const std::atomic<bool>& aborted_;
    const std::string agent_;
    HttpPace pace_;
    uint64_t received_ = 0;  // bytes of headers (where the client tells them) and body
    uint64_t body_ = 0;      // bytes of the taken answer's body
    std::string stop_;       // why Check ended the request
    bool answered_ = false;
    bool taken_ = false;
    bool refused_ = false;
    std::string ruleBroken_;  // why an answer was not taken although its status would be
    HttpHead head_;
    HttpAnswer answer_;
    std::exception_ptr sinkError_;  // none may cross a client's callback
    std::unique_ptr<ByteRangeParts> parts_;  // of an answer in parts
};

// The client underneath a session: one per session, safe from any thread.
class HttpBackEnd {
public:
    virtual ~HttpBackEnd() = default;
    // One try of transfer's request: opens it, sends it, hands the answer to transfer and closes
    // what it opened; how it ended. Never raises for the sink, whose errors transfer keeps.
    virtual HttpEnd Perform(HttpTransfer& transfer) = 0;
    // The session was stopped (the transfers' aborted flag is set): requests under way end as
    // soon as the client lets them.
    virtual void Abort() {}
    // Connections opened so far; -1 when the client does not tell.
    virtual int64_t ConnectionsOpened() const { return -1; }
};

// The platform's client, in Http_posix.cpp or Http_win32.cpp.
std::unique_ptr<HttpBackEnd> MakeHttpBackEnd(const HttpLimits& limits);

}  // namespace platform
