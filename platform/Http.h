#pragma once
// HTTP GET of one URL with the body handed to a sink as it arrives, so that the transfer knows
// nothing of where the bytes go. Redirects are followed (at most MaxRedirects of them), proxies are the system's, https checks
// certificates. A request may ask only for the rest of a body, guarded by the validator of the
// copy it continues: the server then sends the part (206) or, when its copy changed, all (200).
// Every request has time limits (HttpLimits); a redirect never leaves https for http.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The User-Agent of a request: "Torvane/VERSION (rev N)", the program's version and the
// installed revision of the game, so that the operator's logs tell which players lag behind.
std::string HttpUserAgent(int64_t revision);

// Redirects one request follows; one more fails it (NotOpened), naming its URL. A mirror that
// moved needs one or two; a chain longer than this is a loop or a server playing games.
inline constexpr int MaxRedirects = 5;

// How long a request may wait for the server. A request that passes one fails like any broken
// transfer: NotOpened while no answer came, CutShort once one did. Nothing turns them off.
struct HttpLimits {
    std::chrono::milliseconds Connect{15000};  // to open the connection
    std::chrono::milliseconds Silence{30000};  // without a byte from the server, headers or body
    // A body slower than LowSpeedBytes per second over a whole LowSpeedTime fails.
    int64_t LowSpeedBytes = 1024;
    std::chrono::milliseconds LowSpeedTime{60000};
    // A request that fails for a passing reason (a reset, a body cut short, 408, 429, 5xx, a
    // time limit) is made again, Tries in all, after FirstWait, then twice as long each time;
    // a Retry-After in seconds is honoured up to LongestWait. A session waits at most RunWaits
    // in all, so a host that keeps failing costs a run half a minute, not more.
    int Tries = 3;
    std::chrono::milliseconds FirstWait{500};
    std::chrono::milliseconds LongestWait{10000};
    std::chrono::milliseconds RunWaits{30000};
};

// Bytes First to Last of a body, both included.
struct HttpByteRange {
    int64_t First = 0;
    int64_t Last = 0;
};

struct HttpRequest {
    std::string Url;
    // 0 or more: the body from this byte on ("Range: bytes=N-"), sent only with IfRange.
    int64_t RangeStart = -1;
    // The validator of the copy being continued ("If-Range"): an ETag or a Last-Modified date.
    std::string IfRange;
    // RangeStart or more: the body's bytes RangeStart to RangeEnd only ("Range: bytes=N-M"). Such
    // a range, of a file whose name never changes (a pack), goes out without IfRange too; the
    // caller checks the answer's RangeStart (a server that ignores ranges sends the whole, 200).
    int64_t RangeEnd = -1;
    // Instead of RangeStart and RangeEnd, and never with IfRange: these ranges of a body whose
    // name never changes, in one request ("Range: bytes=a-b,c-d"). In rising order with a gap
    // between each two: a server may merge ranges that touch into one part. One range is asked
    // for and answered as RangeStart and RangeEnd would be. Of two or more, a server that
    // honours them all answers 206 with each range as a part (HttpAnswer::Parts); one that does
    // not sends the whole body (200) or one range, and the sink tells by Parts.
    std::vector<HttpByteRange> Ranges;
};

// What the server answered, known before the first byte of the body.
struct HttpAnswer {
    int Status = 0;
    int64_t Length = -1;      // bytes of this body as announced; -1 when none was announced
    int64_t RangeStart = -1;  // a 206's first byte within the whole (Content-Range); -1 otherwise
    std::string Validator;    // a strong ETag, else Last-Modified; empty when neither came
    std::string ContentType;  // as it came; empty when none did
    // The body comes as parts, one for each of the request's Ranges in their order, each begun
    // by BeginPart: a 206 of type multipart/byteranges to a request of two ranges or more. The
    // parts' heads and the lines between them never reach the sink; a part that is not exactly
    // the next range fails the request with an error naming its URL.
    bool Parts = false;
};

class HttpSink {
public:
    virtual ~HttpSink() = default;
    // The answer was taken (a 2xx status): called once, before the first byte, also for an
    // empty body. By default it tells Begin the announced length only.
    virtual void BeginAnswer(const HttpAnswer& answer) { Begin(answer.Length); }
    // expectedSize is the announced length, -1 when none was announced.
    virtual void Begin(int64_t expectedSize) { (void)expectedSize; }
    virtual void Write(const void* data, size_t count) = 0;
    // Of an answer in Parts: the bytes written from now until the next BeginPart are those of
    // the request's Ranges[index]. Called for index 0, 1, ... in turn.
    virtual void BeginPart(size_t index) { (void)index; }
    // The answer broke off and the request is made again: the sink drops what came and takes
    // the next answer from its start. false: it cannot, and the request is not made again.
    virtual bool Restart() { return false; }
};

enum class HttpOutcome {
    Complete,   // the whole body reached the sink
    NotOpened,  // no answer: no connection, a name that does not resolve, a URL that is no URL
    Refused,    // an answer not taken (not 2xx: a 3xx that came last, 4xx, 5xx); none of its body reached the sink
    CutShort,   // an accepted answer whose body ended early or whose connection broke
};

struct HttpResult {
    HttpOutcome Outcome = HttpOutcome::NotOpened;
    bool Ok = false;          // Outcome is Complete
    int Status = 0;           // status of the last answer; 0 when none came
    std::string Validator;    // of the accepted answer, as the sink was told
    int64_t RangeStart = -1;  // of the accepted answer, as the sink was told
    // Bytes of the accepted answer's body as they came, the heads of its Parts and the lines
    // between them included.
    uint64_t BodyBytes = 0;
    std::string Error;        // why not, naming the URL; empty when Ok
    bool TimedOut = false;    // a time limit of HttpLimits ended it
    // The connection broke (reset, or closed by the server) before the answer was whole; a
    // connection refused or never opened is not broken.
    bool Broken = false;
    int RetryAfter = -1;        // seconds, from a Retry-After of a refusing answer; -1 when none
    int Tries = 1;              // requests made for it, the first one included
    // The URL that gave the accepted answer, after redirects; the request's own when none came
    // or the client does not say.
    std::string FinalUrl;
};

// An error the sink raises goes to the caller once the handles are closed.
HttpResult HttpGet(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits = HttpLimits());
// The whole body of url.
inline HttpResult HttpGet(const std::string& url, HttpSink& sink, const HttpLimits& limits = HttpLimits()) {
    HttpRequest request;
    request.Url = url;
    return HttpGet(request, sink, limits);
}

}  // namespace platform
