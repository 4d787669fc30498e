/*
 * Decides, for any HTTP client library, which headers a request sends, whether an answer is taken,
 * how redirects and time limits apply, and what result comes back. For each try, a back end's
 * Perform drives one HttpTransfer: HeaderLines for what goes out, Check while waiting, Answer once
 * for the head, Body for each piece, then Result after the back end closes its handles.
 * HttpSession::Impl wraps each try with a turn from RequestsInFlight, repeats from HttpRetries and
 * bookkeeping in HttpFailures. A shared aborted flag, set by Abort, ends them all. HttpGet builds
 * a fresh session for each call.
 */
#include "platform/HttpCore.h"

#include <cctype>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/HttpFailures.h"
#include "platform/HttpRetry.h"
#include "platform/HttpSession.h"
#include "platform/HttpText.h"
#include "platform/RequestsInFlight.h"

#ifndef TORVANE_VERSION
#error "TORVANE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace platform {

std::string HttpUserAgent(int64_t revision) {
    // Revision 42 ends the agent with " (rev 42)".
    return std::string("Torvane/") + TORVANE_VERSION + " (rev " + std::to_string(revision) + ")";
}

bool IsHttps(const std::string& url) {
    // sizeof counts the terminating NUL, hence the minus one. Only the first eight characters are
    // compared, each lowered, against the lower-case scheme.
    static const char scheme[] = "https://";
    if (url.size() < sizeof scheme - 1)
        return false;
    for (size_t i = 0; i < sizeof scheme - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

bool TakesAnswer(int status) { return status >= 200 && status <= 299; }

namespace {

// A RangeEnd below RangeStart, -1 included, makes the range open rather than bounded.
bool Bounded(const HttpRequest& request) { return request.RangeStart >= 0 && request.RangeEnd >= request.RangeStart; }
// An open range needs an IfRange that IsHeaderValue accepts; an empty one never guards.
bool Guarded(const HttpRequest& request) { return request.RangeStart >= 0 && IsHeaderValue(request.IfRange); }

// "scheme://host:port" of url, in lower case, whatever follows it.
std::string Origin(const std::string& url) {
    const size_t scheme = url.find("://");
    // Without "://" the whole URL, lowered, serves as its origin; otherwise it ends before the
    // first "/", "?" or "#" after the scheme.
    const size_t end = scheme == std::string::npos ? std::string::npos : url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    for (char& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

}  // namespace

std::string RangeHeader(const HttpRequest& request) {
    if (!request.Ranges.empty()) {
        std::string header = "bytes=";
        for (const HttpByteRange& range : request.Ranges)
            header += (header.size() > 6 ? "," : "") + std::to_string(range.First) + "-" + std::to_string(range.Last);
        return header;
    }
    const bool bounded = Bounded(request);
    // An open range without a usable guard sends no Range at all, so the whole body is asked for.
    if (!bounded && !Guarded(request))
        return std::string();
    // RangeStart 100 with RangeEnd 199 gives "bytes=100-199"; guarded with no end, it gives
    // "bytes=100-".
    return "bytes=" + std::to_string(request.RangeStart) + "-" + (bounded ? std::to_string(request.RangeEnd) : "");
}

std::string IfRangeHeader(const HttpRequest& request) { return Guarded(request) ? request.IfRange : std::string(); }

void CheckRanges(const HttpRequest& request) {
    if (request.Ranges.empty())
        return;
    if (request.RangeStart >= 0 || request.RangeEnd >= 0 || !request.IfRange.empty())
        throw std::invalid_argument("Ranges beside another range or an If-Range: " + request.Url);
    int64_t after = 0;  // the least the next range may start at
    for (const HttpByteRange& range : request.Ranges) {
        if (range.First < after || range.Last < range.First)
            throw std::invalid_argument("Ranges not rising with gaps between them (" + std::to_string(range.First) + "-" +
                                        std::to_string(range.Last) + "): " + request.Url);
        // Adding two leaves at least one byte between ranges: after 0-9 the next may start at 11,
        // not 10.
        after = range.Last + 2;
    }
}

HttpTransfer::HttpTransfer(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits,
                           const std::atomic<bool>& aborted, std::string agent)
    : request_(request),
      sink_(sink),
      limits_(limits),
      aborted_(aborted),
      agent_(std::move(agent)),
      pace_(limits, Clock::now()) {}

std::vector<std::string> HttpTransfer::HeaderLines() const {
    std::vector<std::string> lines;
    const std::string range = RangeHeader(request_);
    if (!range.empty())
        lines.push_back("Range: " + range);
    const std::string ifRange = IfRangeHeader(request_);
    if (!ifRange.empty())
        lines.push_back("If-Range: " + ifRange);
    return lines;
}

const std::string& HttpTransfer::Check(Clock::time_point now) {
    // Once set, the reason is sticky; later calls return it without looking again.
    if (!stop_.empty())
        return stop_;
    // The byte count goes to the pacer first, so bytes counted by Received or Body since the last
    // call reset the silence.
    pace_.Received(received_, now);
    if (aborted_)
        stop_ = "Stopped";
    else
        stop_ = pace_.Silent(now);
    // Only a body can be too slow: the wait for the answer is the silence's.
    if (stop_.empty() && taken_)
        stop_ = pace_.TooSlow(now);
    return stop_;
}

bool HttpTransfer::Answer(const HttpHead& head) {
    if (answered_)
        return taken_;
    answered_ = true;
    head_ = head;
    // A client that cannot say where the answer came from cannot show that it stayed on https.
    if (HttpsOnly() && !IsHttps(head.FinalUrl)) {
        ruleBroken_ = "Refused a redirect from https to http";
        return false;
    }
    if (head.Redirects > MaxRedirects) {
        ruleBroken_ = "More than " + std::to_string(MaxRedirects) + " redirects";
        return false;
    }
    // Only a status outside 2xx marks refused_, which Result reports as Refused along with any
    // Retry-After.
    if (!TakesAnswer(head.Status)) {
        refused_ = true;
        return false;
    }
    // Nothing begins once the request was told to end.
    if (!Check().empty())
        return false;
    answer_.Status = head.Status;
    answer_.Length = head.Length;
    answer_.Validator = ChooseValidator(head.ETag, head.LastModified);
    // Content-Range is read only for a 206; any other status leaves the start at -1.
    answer_.RangeStart = head.Status == 206 ? ContentRangeStart(head.ContentRange) : -1;
    answer_.ContentType = head.ContentType;
    // The parts only come into use when two or more ranges were asked for and ByteRangesBoundary
    // finds a boundary. Any other 206 goes to the sink as it is, with Parts false.
    if (head.Status == 206 && request_.Ranges.size() >= 2) {
        const std::string boundary = ByteRangesBoundary(head.ContentType);
        if (!boundary.empty()) {
            answer_.Parts = true;
            parts_ = std::make_unique<ByteRangeParts>(boundary, request_.Ranges, request_.Url, sink_);
        }
    }
    // taken_ is set before BeginAnswer, so a sink that raises still counts as taken and Result
    // rethrows its error.
    taken_ = true;
    pace_.BodyBegins(Clock::now());
    try {
        sink_.BeginAnswer(answer_);
    } catch (...) {
        // Kept rather than thrown, since it must not cross the client's callback; Result rethrows
        // it.
        sinkError_ = std::current_exception();
        return false;
    }
    return true;
}

bool HttpTransfer::Body(const void* data, size_t count) {
    if (!taken_ || sinkError_)
        return false;
    // Counted before the stop test, so even bytes that are dropped keep the silence measure
    // honest.
    received_ += count;
    if (aborted_) {
        stop_ = "Stopped";
        return false;
    }
    try {
        if (parts_)
            parts_->Write(data, count);
        else
            sink_.Write(data, count);
    } catch (...) {
        sinkError_ = std::current_exception();
        return false;
    }
    // body_ grows only once the sink or the parts took the piece, part heads included.
    body_ += count;
    return true;
}

HttpResult HttpTransfer::Failure(HttpOutcome outcome, int status, const std::string& reason) const {
    HttpResult result;
    result.Outcome = outcome;
    result.Status = status;
    result.Error = reason + ": " + request_.Url;
    // Validator, range start and body count are filled in only once an answer was taken; Tries and
    // FinalUrl keep their defaults.
    if (taken_) {
        result.Validator = answer_.Validator;
        result.RangeStart = answer_.RangeStart;
        result.BodyBytes = body_;
    }
    return result;
}

HttpResult HttpTransfer::Result(const HttpEnd& end) const {
    // A sink's error wins over every other outcome.
    if (sinkError_)
        std::rethrow_exception(sinkError_);
    // refused_ and ruleBroken_ never come together, since Answer returns at the first of them.
    if (refused_) {
        HttpResult result = Failure(HttpOutcome::Refused, head_.Status, "HTTP status " + std::to_string(head_.Status));
        result.RetryAfter = RetryAfterSeconds(head_.RetryAfter);
        return result;
    }
    if (!ruleBroken_.empty())
        return Failure(HttpOutcome::NotOpened, 0, ruleBroken_);
    // The client's own refusal of a redirect reads the same as the core's.
    if (end.Fault == HttpFault::LeftHttps)
        return Failure(HttpOutcome::NotOpened, 0, "Refused a redirect from https to http");
    if (end.Fault == HttpFault::TooManyRedirects)
        return Failure(HttpOutcome::NotOpened, 0, "More than " + std::to_string(MaxRedirects) + " redirects");

    // A clean end with no answer taken falls through to the failure path below.
    if (end.Fault == HttpFault::None && taken_) {
        // A client may end a body cut short like a complete one; the announced length tells
        // them apart.
        if (answer_.Length >= 0 && body_ != static_cast<uint64_t>(answer_.Length)) {
            HttpResult result = Failure(HttpOutcome::CutShort, answer_.Status,
                                        "Body cut short after " + std::to_string(body_) + " of " +
                                            std::to_string(answer_.Length) + " bytes");
            result.Broken = true;
            return result;
        }
        // The announced length may match while a part is still missing, so the parts are checked
        // too.
        if (parts_ && !parts_->Complete()) {
            HttpResult result = Failure(HttpOutcome::CutShort, answer_.Status, "Body cut short " + parts_->WhereItEnds());
            result.Broken = true;
            return result;
        }
        HttpResult result;
        result.Outcome = HttpOutcome::Complete;
        result.Ok = true;
        result.Status = answer_.Status;
        result.FinalUrl = head_.FinalUrl.empty() ? request_.Url : head_.FinalUrl;
        result.Validator = answer_.Validator;
        result.RangeStart = answer_.RangeStart;
        result.BodyBytes = body_;
        return result;
    }

    // Once an answer came, what broke is its body.
    const int status = taken_ ? answer_.Status : answered_ ? head_.Status : end.Status;
    const HttpOutcome outcome = status > 0 ? HttpOutcome::CutShort : HttpOutcome::NotOpened;
    // Whatever a stopped request's client says, it was stopped.
    if (aborted_)
        return Failure(outcome, status, "Stopped");
    // Not aborted, so stop_ names the silence or slowness limit.
    if (!stop_.empty()) {
        HttpResult result = Failure(outcome, status, stop_);
        result.TimedOut = true;
        return result;
    }
    // A client that ended without saying why (it has the last word on its own errors).
    HttpResult result = Failure(outcome, status, end.Reason.empty() ? "Ended without a whole answer" : end.Reason);
    // Only these two faults carry their flags; Failed and Halted carry neither.
    result.TimedOut = end.Fault == HttpFault::TimedOut;
    result.Broken = end.Fault == HttpFault::Broken;
    return result;
}

// The session: the requests of a run, made again for passing failures, and their failures kept.
struct HttpSession::Impl {
    explicit Impl(const HttpLimits& limits) : limits(limits), retries(limits), backEnd(MakeHttpBackEnd(limits)) {}

    HttpResult Try(const HttpRequest& request, HttpSink& sink) {
        // Before waiting for a turn; the default result is NotOpened with Ok false.
        if (aborted) {
            HttpResult stopped;
            stopped.Error = "Stopped: " + request.Url;
            return stopped;
        }
        // Its turn first: the time limits count from the request's start, not from its wait.
        const RequestsInFlight::Request underWay(inFlight, aborted);
        // Started is false when the wait for a turn ended by the abort; the turn is held until Try
        // returns.
        if (!underWay.Started()) {
            HttpResult stopped;
            stopped.Error = "Stopped: " + request.Url;
            return stopped;
        }
        // The agent is copied under its lock, so UseAgent affects only the tries that start after
        // it.
        HttpTransfer transfer(request, sink, limits, aborted, Agent());
        const HttpEnd end = backEnd->Perform(transfer);
        return transfer.Result(end);
    }
    std::string Agent() const {
        std::lock_guard<std::mutex> lock(agentMutex);
        return agent;
    }

    const HttpLimits limits;
    std::atomic<bool> aborted{false};
    HttpFailures failures;
    HttpRetries retries;
    mutable std::mutex agentMutex;
    // Revision 0 until UseAgent sets another agent.
    std::string agent = HttpUserAgent(0);
    RequestsInFlight inFlight;
    mutable std::mutex serversMutex;
    // Origins marked by OneRangeAtATime; guarded by serversMutex, since sessions are used from
    // several threads.
    std::set<std::string> oneRangeServers;  // Origin()
    // Last: gone before the rest, which its requests may still use while it closes them.
    std::unique_ptr<HttpBackEnd> backEnd;
};

HttpSession::HttpSession(const HttpLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResult HttpGet(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits) {
    // A fresh session per call shares no failures, retries or connections with any other call.
    return HttpSession(limits).Get(request, sink);
}

HttpResult HttpSession::Get(const HttpRequest& request, HttpSink& sink) {
    // A malformed request throws invalid_argument here, before it is tried or recorded as a
    // failure.
    CheckRanges(request);
    return impl_->failures.Track(request.Url, [&] {
        // Every try of the URL runs inside one Track. Retries repeats Try and may use the sink's
        // Restart between tries.
        return impl_->retries.Run(sink, impl_->aborted, [&] { return impl_->Try(request, sink); });
    });
}

void HttpSession::UseAgent(const std::string& agent) {
    // It ends up inside a request header.
    if (!IsHeaderValue(agent))
        throw std::invalid_argument("Not a User-Agent: \"" + agent + "\"");
    std::lock_guard<std::mutex> lock(impl_->agentMutex);
    impl_->agent = agent;
}

std::string HttpSession::Agent() const { return impl_->Agent(); }

void HttpSession::Abort() {
    // The flag comes first so running transfers see it; then waiters for a turn wake, and the back
    // end ends requests under way.
    impl_->aborted = true;
    impl_->inFlight.WakeWaiting();
    impl_->backEnd->Abort();
}

void HttpSession::LimitRequests(unsigned most) { impl_->inFlight.Bound(most); }
bool HttpSession::Aborted() const { return impl_->aborted; }
std::vector<std::string> HttpSession::Failures() const { return impl_->failures.Reasons(); }
void HttpSession::Recovered(const std::string& url) { impl_->failures.Fetched(url); }

bool HttpSession::TakesRanges(const std::string& url) const {
    std::lock_guard<std::mutex> lock(impl_->serversMutex);
    // Every origin is taken to accept several ranges until OneRangeAtATime marks it; all paths on
    // one host share the mark.
    return impl_->oneRangeServers.count(Origin(url)) == 0;
}

void HttpSession::OneRangeAtATime(const std::string& url) {
    std::lock_guard<std::mutex> lock(impl_->serversMutex);
    impl_->oneRangeServers.insert(Origin(url));
}

HttpPeaks HttpSession::Peaks() const {
    HttpPeaks peaks;
    peaks.InFlight = impl_->inFlight.Most();
    // Stays -1 when the back end does not tell.
    peaks.Connections = impl_->backEnd->ConnectionsOpened();
    peaks.Threads = impl_->inFlight.MostThreads();
    return peaks;
}

}  // namespace platform
