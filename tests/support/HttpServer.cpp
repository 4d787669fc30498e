/*
 * Runs a loopback HTTP server for tests: one library server object, with its accept loop on a
 * background thread. It has fixed routes for errors, broken bodies, slow answers, hostile answers
 * and endless answers, plus a catch-all route that serves bodies set by Serve or files read from a
 * folder. A pre-routing hook first records each request's path, connection, User-Agent and range
 * headers under the single mutex. The catch-all answer then passes through these steps in order:
 * endless, injected failure, lookup, earlier body, hold, validator, ranges, and finally trickle,
 * pause or cut. Tests change these behaviours through setters that take the same mutex, and each
 * one-shot setting is removed when an answer takes it.
 */
#include "tests/support/HttpServer.h"

#include <cstdint>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Reads the whole file in binary mode through its stream buffer; returns false only when the file
// cannot be opened, and then leaves contents untouched.
bool ReadWhole(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    contents = out.str();
    return true;
}

// Mixes in each byte with an XOR and then a multiply, wrapping modulo 2^64, so bodies that differ
// in any byte almost surely hash differently. ValidatorOf builds both kinds of validator from this
// hash.
uint64_t Fnv1a(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// "N" and "M" of "bytes=N-" (M: none, SIZE_MAX) or "bytes=N-M"; false for any other form.
bool RangeFrom(const std::string& header, size_t& from, size_t& last) {
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0)
        return false;
    const std::string bounds = header.substr(unit.size());
    const size_t dash = bounds.find('-');
    // Each number is capped at 15 digits so that stoull cannot overflow, and only digits and a
    // single dash may appear. So "bytes=-5", "bytes=1-2-3" and "bytes=a-b" all fail here.
    if (dash == std::string::npos || dash == 0 || dash > 15 || bounds.size() - dash - 1 > 15 ||
        bounds.find_first_not_of("0123456789-") != std::string::npos || bounds.find('-', dash + 1) != std::string::npos)
        return false;
    from = static_cast<size_t>(std::stoull(bounds.substr(0, dash)));
    // Nothing after the dash means open to the end: "bytes=500-" gives from 500 and last SIZE_MAX,
    // which the caller clips to the body.
    last = dash + 1 == bounds.size() ? SIZE_MAX : static_cast<size_t>(std::stoull(bounds.substr(dash + 1)));
    // A reversed pair such as "bytes=9-3" is refused.
    return last >= from;
}

// The ranges of "bytes=A-B,C-D,..." (two or more, each bounded); false for any other form.
bool RangesOf(const std::string& header, std::vector<std::pair<size_t, size_t>>& ranges) {
    const std::string unit = "bytes=";
    // A header without a comma is a single range and is left to RangeFrom.
    if (header.compare(0, unit.size(), unit) != 0 || header.find(',') == std::string::npos)
        return false;
    ranges.clear();
    size_t at = unit.size();
    // The last piece ends at the header's end, after which at passes size() and the loop stops.
    // For example, "bytes=0-9,20-29" yields (0,9) and then (20,29).
    while (at <= header.size()) {
        const size_t comma = std::min(header.find(',', at), header.size());
        size_t from = 0, last = 0;
        // Each piece is checked as a range of its own. An empty piece left by a stray comma, or an
        // open-ended "N-", fails the whole header.
        if (!RangeFrom(unit + header.substr(at, comma - at), from, last) || last == SIZE_MAX)
            return false;
        ranges.emplace_back(from, last);
        at = comma + 1;
    }
    return true;
}

// Builds the short HTML page that every error answer here carries, with the status as its heading.
std::string ErrorPage(int status) {
    return "<html><body><h1>" + std::to_string(status) + "</h1></body></html>";
}

}  // namespace

// Repeats "slow" and trims the result to SlowLength; the slow route's provider indexes this body
// by offset.
std::string HttpServer::SlowBody() {
    std::string body;
    while (body.size() < SlowLength)
        body += "slow";
    body.resize(SlowLength);
    return body;
}

// Sets up every route, binds a free loopback port and starts the accept loop on thread_. The
// server can answer as soon as the constructor returns.
HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {
    httplib::Server& s = *server_;
    // A connection left idle is closed after this, as a common server does; tests that count
    // connections need it long enough that a client busy on a loaded machine still finds its
    // connection open, and the destructor waits this long for a client that keeps one open.
    s.set_keep_alive_timeout(10);
    // As many requests on one connection as a common server allows.
    s.set_keep_alive_max_count(1000);
    // Runs before routing for every request, including the /_test routes and 404s, so the counters
    // see all traffic. Returning Unhandled lets routing carry on.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[req.path];
        // Address and port together name a connection. Requests that reuse a kept-alive connection
        // count once; each new connection counts again.
        connections_.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
        lastAgent_ = req.get_header_value("User-Agent");
        agents_[req.path] = lastAgent_;
        lastRange_[req.path] = req.get_header_value("Range");
        lastIfRange_[req.path] = req.get_header_value("If-Range");
        // Ranges are this server's own business (below), never the library's. The request
        // object is the library's own, not const: only the handler's view of it is.
        const_cast<httplib::Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/_test/404", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(ErrorPage(404), "text/html");
    });
    s.Get("/_test/500", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(ErrorPage(500), "text/html");
    });
    s.Get("/_test/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
    s.Get("/_test/agent", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    s.Get("/_test/cut-short", [](const httplib::Request&, httplib::Response& res) {
        // Announces CutShortLength bytes but writes only CutShortSent on the first call. The
        // library then asks again at offset CutShortSent, and returning false there ends the
        // connection with the rest unsent.
        res.set_content_provider(CutShortLength, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;  // closes the connection
                                     const std::string part(CutShortSent, 'x');
                                     sink.write(part.data(), part.size());
                                     return true;
                                 });
    });
    s.Get("/_test/drop", [](const httplib::Request&, httplib::Response& res) {
        // Chunked, so no length is announced: the client receives data and then an end with no
        // terminating chunk.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0)
                return false;  // no final chunk: the connection just ends
            const std::string part(CutShortSent, 'y');
            sink.write(part.data(), part.size());
            return true;
        });
    });
    s.Get("/_test/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(SlowLength, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Built once, on first use, and shared by every later slow
                                     // answer.
                                     static const std::string body = SlowBody();
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     // Each call sleeps 5 ms and then sends at most 1 KiB, so the
                                     // 40 KiB body takes about 40 calls and at least 200 ms.
                                     const size_t piece = std::min<size_t>(length, 1024);
                                     sink.write(body.data() + offset, piece);
                                     return true;
                                 });
    });
    // Registered before the catch-all route below so that these paths reach their own handlers.
    AddHostileRoutes();
    s.Get(R"(/_test/redirect/(.*))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/" + req.matches[1].str());
    });
    // Counts down: /_test/redirects/3/a goes to /_test/redirects/2/a, then /_test/redirects/1/a,
    // then /a, three redirects in all. A count of 0 or 1 goes straight to /a.
    s.Get(R"(/_test/redirects/([0-9]+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1].str());
        const std::string path = req.matches[2].str();
        res.set_redirect(left <= 1 ? "/" + path : "/_test/redirects/" + std::to_string(left - 1) + "/" + path);
    });
    // Marks this path as endless; the catch-all route then answers it through AnswerEndless.
    ServeEndless("/_test/endless");
    // Matches any path, so it must stay the last route registered.
    s.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        // Endless and failing paths are answered before the lookup, so they need no body set by
        // Serve.
        if (AnswerEndless(req.path, res) || AnswerFailure(req.path, res))
            return;
        Fixed answer;
        if (!Lookup(req.path, answer)) {
            res.status = 404;
            res.set_content(ErrorPage(404), "text/html");
            return;
        }
        // Error answers set by Serve go out as HTML, without a validator, ranges, holds or any
        // one-shot behaviour.
        if (answer.status >= 400) {
            res.status = answer.status;
            res.set_content(answer.body, "text/html");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Bodies are stored last first, so pop_back hands out the first body ServeEarlier was
            // given. Once they are used up, the path's own body is served again.
            const auto earlier = earlier_.find(req.path);
            if (earlier != earlier_.end() && !earlier->second.empty()) {
                answer.body = std::move(earlier->second.back());
                earlier->second.pop_back();
            }
        }
        // Holds outside the lock, so other requests can still be counted and answered meanwhile.
        HoldAnswer();
        // The validator is computed from the body actually sent, earlier bodies included. A
        // client's If-Range taken from an older body therefore stops matching.
        const std::string validator = ValidatorOf(answer.body);
        bool honour = false;
        bool multiRanges = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!validator.empty())
                res.set_header(validator_ == Validator::ETag ? "ETag" : "Last-Modified", validator);
            honour = honourRanges_;
            multiRanges = honourMultiRanges_;
        }
        std::string contentType = "application/octet-stream";
        std::vector<std::pair<size_t, size_t>> ranges;
        res.status = answer.status;
        std::string body = std::move(answer.body);
        size_t from = 0, last = 0;
        const std::string ifRange = req.get_header_value("If-Range");
        // If-Range must be absent or equal to the current validator. Otherwise, or when the range
        // is malformed or multiple, this branch is skipped and the whole body goes out with 200
        // unless the multipart branch applies.
        if (honour && RangeFrom(req.get_header_value("Range"), from, last) && (ifRange.empty() || ifRange == validator)) {
            // A start at or past the end gets 416 and no body: for a 10-byte body, "bytes=10-" is
            // refused.
            if (from >= body.size()) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                return;
            }
            // Clips an open or overlong end: "bytes=4-" on a 10-byte body gives "bytes 4-9/10", 6
            // bytes and status 206.
            last = std::min(last, body.size() - 1);
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                                                std::to_string(body.size()));
            body = body.substr(from, last - from + 1);
        } else if (honour && multiRanges && RangesOf(req.get_header_value("Range"), ranges) && ifRange.empty()) {
            // Each range as a part, as a common server sends them; a range past the end is
            // refused, none are merged.
            const std::string boundary = "3d6b6a416f9b5";
            // Each part carries its own headers and slice, separated by CRLF and the boundary; the
            // last part is closed by the boundary followed by "--".
            std::string parts;
            for (const auto& range : ranges) {
                // Only the end needs checking, since RangeFrom already made sure each start is not
                // past its end.
                if (range.second >= body.size()) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                    return;
                }
                parts += "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " +
                         std::to_string(range.first) + "-" + std::to_string(range.second) + "/" +
                         std::to_string(body.size()) + "\r\n\r\n" + body.substr(range.first, range.second - range.first + 1);
            }
            res.status = 206;
            body = parts + "\r\n--" + boundary + "--\r\n";
            contentType = "multipart/byteranges; boundary=" + boundary;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counts the body chosen here, before any trickle, pause or cut changes what actually
            // reaches the client.
            bodyBytes_[req.path] += body.size();
        }
        size_t trickle = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            trickle = trickle_;
        }
        // Each piece is a tenth of the rate, at least 1 byte, sent at most every 100 ms: at 1000
        // bytes a second, that is 100-byte pieces.
        if (trickle > 0) {
            auto whole = std::make_shared<std::string>(std::move(body));
            const size_t piece = std::max<size_t>(1, trickle / 10);
            res.set_content_provider(whole->size(), contentType,
                                     [this, whole, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The 100 ms wait doubles as the pacing. It returns true
                                         // only after ReleaseHostile, and false here then closes
                                         // the connection in mid-body.
                                         if (HoldHostile(std::chrono::milliseconds(100)))
                                             return false;
                                         // Never writes past the bytes that remain, the length the
                                         // library asked for, or the piece size.
                                         sink.write(whole->data() + offset, std::min({length, piece, whole->size() - offset}));
                                         return true;
                                     });
            return;
        }
        // A path with no pause gets npos, which is never below the body's size, so it falls
        // through to the cut check.
        const size_t pause = TakePause(req.path);
        if (pause < body.size()) {
            auto whole = std::make_shared<std::string>(std::move(body));
            res.set_content_provider(whole->size(), contentType,
                                     [this, whole, pause](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Writes stop at exactly pause bytes, so the next call
                                         // arrives at offset pause and blocks here until Resume. A
                                         // pause of 0 blocks before any byte is sent.
                                         if (offset == pause)
                                             WaitForResume();
                                         // With a pause of 300 in a 1000-byte body: up to 300
                                         // bytes go out first, then the other 700 after Resume.
                                         const size_t end = offset < pause ? pause : whole->size();
                                         sink.write(whole->data() + offset, std::min(length, end - offset));
                                         return true;
                                     });
            return;
        }
        const size_t cut = TakeCut(req.path);
        // With no cut set, or a cut at or beyond the body's size, the whole body is sent normally.
        if (cut == std::string::npos || cut >= body.size()) {
            res.set_content(body, contentType);
            return;
        }
        // The full size is still announced, so the client expects more than part holds. A cut of 0
        // leaves part empty, and the connection closes before any body byte.
        auto part = std::make_shared<std::string>(body.substr(0, cut));
        res.set_content_provider(body.size(), contentType,
                                 [part](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0 || part->empty())
                                         return false;  // closes the connection
                                     sink.write(part->data(), part->size());
                                     return true;
                                 });
    });

    // Binds a port the system picks as free; a result of 0 or less means binding failed.
    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("The test HTTP server cannot listen on 127.0.0.1");
    // s refers into server_, which outlives the thread because the destructor joins the thread
    // before the members are destroyed.
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!s.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stops the server only after every blocked handler has been let go, then joins the accept thread.
HttpServer::~HttpServer() {
    // A paused or held answer would keep its thread, and so stop(), waiting.
    Resume();
    ReleaseHostile();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// An empty folder turns folder serving off, since Lookup then refuses. Any other folder gets a
// trailing separator so paths can be appended directly.
void HttpServer::ServeFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\')
        folder_ += '/';
}

// Replaces any earlier body and status for the same path.
void HttpServer::Serve(const std::string& path, const std::string& body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_[path] = Fixed{body, status};
}

// Replaces any earlier failure plan for path, even one that is not yet used up.
void HttpServer::FailNext(const std::string& path, int times, int status, int retryAfter) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_[path] = Failing{times, status, retryAfter};
}

void HttpServer::ServeEarlier(const std::string& path, const std::vector<std::string>& bodies) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored reversed so that the handler can pop from the back and still hand the bodies out in
    // the given order.
    earlier_[path].assign(bodies.rbegin(), bodies.rend());
}

bool HttpServer::AnswerFailure(const std::string& path, httplib::Response& res) {
    Failing failing{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = failing_.find(path);
        if (it == failing_.end() || it->second.times <= 0)
            return false;
        failing = it->second;
        // Counted down under the lock, so with times 2 exactly two requests fail, even when they
        // arrive side by side.
        --it->second.times;
    }
    if (failing.status == 0) {
        // The length the whole answer has, so that only the missing body tells it apart.
        Fixed whole;
        // Uses the whole body's size when one is known and not empty, otherwise CutShortLength. A
        // 5000-byte body is announced as 5000 bytes, and then none are sent.
        const size_t length = Lookup(path, whole) && !whole.body.empty() ? whole.body.size() : CutShortLength;
        res.set_content_provider(length, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });  // closes at once
        return true;
    }
    res.status = failing.status;
    if (failing.retryAfter >= 0)
        res.set_header("Retry-After", std::to_string(failing.retryAfter));
    res.set_content(ErrorPage(failing.status), "text/html");
    return true;
}

// Bodies set by Serve win over the folder. Only the folder case reads from disk, and that read
// happens outside the lock.
bool HttpServer::Lookup(const std::string& path, Fixed& answer) const {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = fixed_.find(path);
        if (it != fixed_.end()) {
            answer = it->second;
            return true;
        }
        folder = folder_;
    }
    // A path containing "..", even inside a file name, is never looked up in the folder.
    if (folder.empty() || path.find("..") != std::string::npos)
        return false;
    answer.status = 200;
    // Drops the leading '/' before joining: folder "/srv/" and path "/a/b.txt" read
    // "/srv/a/b.txt". A missing file makes the result false.
    return ReadWhole(folder + path.substr(1), answer.body);
}

void HttpServer::SendValidator(Validator kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    validator_ = kind;
}

void HttpServer::HonourRanges(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    honourRanges_ = on;
}

void HttpServer::HonourMultiRanges(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    honourMultiRanges_ = on;
}

void HttpServer::CutShortOnce(const std::string& path, size_t sent) {
    std::lock_guard<std::mutex> lock(mutex_);
    cuts_[path] = sent;
}

// Takes the cut and removes it, so only the next answer for path is cut.
size_t HttpServer::TakeCut(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = cuts_.find(path);
    if (it == cuts_.end())
        return std::string::npos;
    const size_t sent = it->second;
    cuts_.erase(it);
    return sent;
}

void HttpServer::PauseOnce(const std::string& path, size_t sent) {
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_[path] = sent;
    // Clears resumed_ so the new pause waits for a fresh Resume instead of passing through on an
    // old one.
    resumed_ = false;
}

// Like TakeCut: the pause is removed as it is taken, so only one answer pauses.
size_t HttpServer::TakePause(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pauses_.find(path);
    if (it == pauses_.end())
        return std::string::npos;
    const size_t sent = it->second;
    pauses_.erase(it);
    return sent;
}

void HttpServer::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays true until the next PauseOnce, so a pause reached after Resume does not block at
        // all.
        resumed_ = true;
    }
    resumes_.notify_all();
}

void HttpServer::WaitForResume() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is rechecked under the lock, so a Resume that came before the wait still lets
    // the wait pass.
    resumes_.wait(lock, [this] { return resumed_; });
}

std::string HttpServer::ValidatorOf(const std::string& body) const {
    const uint64_t hash = Fnv1a(body);
    Validator kind;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kind = validator_;
    }
    if (kind == Validator::None)
        return std::string();
    if (kind == Validator::ETag) {
        char text[24];
        // A quoted 16-digit hexadecimal hash: the 18 characters and the terminator fit in 24.
        std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
        return text;
    }
    // A date that changes with the body, as a file's would.
    const unsigned seconds = static_cast<unsigned>(hash % 86400);
    char text[40];
    // Uses the hash modulo a day's seconds as the time of day: 3725 seconds gives 01:02:05.
    std::snprintf(text, sizeof text, "Thu, 01 Jan 2026 %02u:%02u:%02u GMT", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string HttpServer::LastRange(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = lastRange_.find(path);
    return it == lastRange_.end() ? std::string() : it->second;
}

std::string HttpServer::LastIfRange(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = lastIfRange_.find(path);
    return it == lastIfRange_.end() ? std::string() : it->second;
}

// A time of 0 turns holding off for later answers.
void HttpServer::HoldAnswers(std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAnswers_ = time;
}

int HttpServer::MostHeldAtOnce() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostHeld_;
}

void HttpServer::HoldAnswer() {
    std::chrono::milliseconds time{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        time = holdAnswers_;
        if (time.count() == 0)
            return;
        // Counts this answer as held before sleeping, and keeps the largest count seen so far.
        mostHeld_ = std::max(mostHeld_, ++held_);
    }
    // Sleeps without the lock so that held answers overlap and held_ can rise above 1.
    std::this_thread::sleep_for(time);
    std::lock_guard<std::mutex> lock(mutex_);
    --held_;
}

size_t HttpServer::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the distinct address:port pairs seen so far; the set is never reset.
    return connections_.size();
}

int HttpServer::TotalRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& [path, count] : requests_)
        total += count;
    return total;
}

int HttpServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

uint64_t HttpServer::BodyBytes(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = bodyBytes_.find(path);
    return it == bodyBytes_.end() ? 0 : it->second;
}

std::string HttpServer::UserAgentOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = agents_.find(path);
    return it == agents_.end() ? std::string() : it->second;
}

std::string HttpServer::LastUserAgent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAgent_;
}

// ---- Hostile routes: servers that keep a client waiting. ----

void HttpServer::AddHostileRoutes() {
    httplib::Server& s = *server_;
    // Blocks before any header is written. The 503 goes out only after the hold, if the client is
    // still there.
    s.Get(R"(/_test/silent(/.*)?)", [this](const httplib::Request&, httplib::Response& res) {
        HoldHostile(HostileHold);
        res.status = 503;  // long after any client gave up
    });
    s.Get(R"(/_test/stall(/.*)?)", [this](const httplib::Request&, httplib::Response& res) {
        // Headers announcing TrickleLength bytes go out; the first request for body data then
        // blocks, and its false return closes the connection.
        res.set_content_provider(TrickleLength, "application/octet-stream", [this](size_t, size_t, httplib::DataSink&) {
            HoldHostile(HostileHold);
            return false;  // closes the connection
        });
    });
    s.Get(R"(/_test/trickle(/.*)?)", [this](const httplib::Request&, httplib::Response& res) {
        // The start time is shared with the provider, so its age spans every call of the same
        // answer.
        const auto start = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        res.set_content_provider(TrickleLength, "application/octet-stream",
                                 [this, start](size_t, size_t, httplib::DataSink& sink) {
                                     // Ends once HostileHold has passed since the request, or at
                                     // release. With 250 ms between bytes, only about 80 of the
                                     // 1000 bytes go out in 20 s.
                                     if (std::chrono::steady_clock::now() - *start > HostileHold ||
                                         HoldHostile(TricklePause))
                                         return false;
                                     sink.write("t", 1);
                                     return true;
                                 });
    });
}

bool HttpServer::HoldHostile(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate form returns the flag's value: true when released, false when the time ran out
    // first.
    return hostileRelease_.wait_for(lock, time, [this] { return hostileReleased_; });
}

void HttpServer::TrickleAnswers(size_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_ = bytesPerSecond;
}

void HttpServer::ReleaseHostile() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never reset, so after release every later hold, hostile or trickled, returns at once.
        hostileReleased_ = true;
    }
    hostileRelease_.notify_all();
}

// Bodies without end.

void HttpServer::ServeEndless(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never removed: every later request for path is endless.
    endless_.insert(path);
}

size_t HttpServer::EndlessSent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = endlessSent_.find(path);
    return it == endlessSent_.end() ? 0 : it->second;
}

bool HttpServer::AnswerEndless(const std::string& path, httplib::Response& res) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (endless_.count(path) == 0)
            return false;
    }
    // The time limit starts when the answer is set up and is shared by every call for it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(EndlessForSeconds);
    res.set_chunked_content_provider("application/octet-stream", [this, path, until](size_t offset, httplib::DataSink& sink) {
        // A single 64 KiB block, built once and reused for every chunk of every endless answer.
        static const std::string piece(64 * 1024, 'e');
        // EndlessMost is 1 GiB, so at most 16384 blocks of 64 KiB go out on one answer.
        if (offset >= EndlessMost || std::chrono::steady_clock::now() >= until)
            return false;  // no last chunk: the connection just ends
        if (!sink.write(piece.data(), piece.size()))
            return false;  // the client went away
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted only after a successful write, so a write the client refused is not included.
        endlessSent_[path] += piece.size();
        return true;
    });
    return true;
}

// The probe server binds a free port and the URL is built from it; the probe's destructor then
// stops the server and releases the port as the function returns.
std::string RefusedBaseUrl() {
    // A port that was free a moment ago and is closed again.
    HttpServer probe;
    return probe.BaseUrl();
}

}  // namespace testing_support
