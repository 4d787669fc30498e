// The HTTP transfer and its sink, against the loopback server.
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/HttpPace.h"
#include "tests/support/ShortLimits.h"
#include "platform/HttpSession.h"
#include "platform/HttpText.h"
#include "tests/support/HttpServer.h"

using testing_support::HttpServer;

namespace {

// StringSink records how the transfer drives a sink: how many times BeginAnswer ran, the answer it
// was given and every byte written. It can also throw from Write, so tests can see where a sink's
// exception goes.
struct StringSink : platform::HttpSink {
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        ++begun;
        expected = answer.Length;
        began = answer;
    }
    void Write(const void* data, size_t count) override {
        // A write without exactly one BeginAnswer before it is a logic_error, so a transfer that
        // writes before beginning, or begins twice, fails the test.
        if (begun != 1)
            throw std::logic_error("bytes before Begin");
        body.append(static_cast<const char*>(data), count);
        // A failAfter of zero never throws; with 1, the first write that adds any byte throws.
        if (failAfter > 0 && body.size() >= failAfter)
            throw std::runtime_error("disk full");
    }
    int begun = 0;
    // Stays at -2 until BeginAnswer copies the answer's Length, so a test can tell whether the
    // sink was begun at all.
    int64_t expected = -2;
    platform::HttpAnswer began;
    std::string body;
    size_t failAfter = 0;
};

}  // namespace

// A plain 200 answer: the sink begins once with the 10-byte length and a RangeStart of -1, and the
// result carries the same validator the sink saw.
TEST(HttpGet, AcceptedAnswersReachTheSinkWhole) {
    HttpServer server;
    server.Serve("/list", "0123456789");
    StringSink sink;
    const platform::HttpResult result = platform::HttpGet(server.BaseUrl() + "list", sink);
    EXPECT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(result.Outcome, platform::HttpOutcome::Complete);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.expected, 10);
    EXPECT_EQ(sink.body, "0123456789");
    EXPECT_EQ(sink.began.Status, 200);
    EXPECT_EQ(sink.began.RangeStart, -1);
    EXPECT_EQ(sink.began.Validator, server.ValidatorOf("0123456789"));
    EXPECT_EQ(result.Validator, sink.began.Validator);
    EXPECT_EQ(server.LastRange("/list"), "") << "a plain request asks for no range";
}

// Refused answers, including a 304 and a 404 with no body, never begin the sink. Cut-short bodies
// do begin it, since the 200 answer was accepted before the body stopped. Every error ends with ":
// " and the URL; where errorStart is set, the whole error must equal that text.
TEST(HttpGet, FailuresNameTheUrlAndNeverBeginTheSinkForAnErrorAnswer) {
    HttpServer server;
    server.Serve("/empty-404", "", 404);
    // No request of ours is conditional: a 304 names no copy the client has.
    server.Serve("/not-modified", "", 304);
    server.Serve("/whole", std::string(5000, 'w'));
    // The first transfer of /whole is cut short, so a real served file ends CutShort just as the
    // built-in test path does.
    server.CutShortOnce("/whole", 100);
    using platform::HttpOutcome;
    struct Case {
        const char* name;
        std::string url;
        HttpOutcome outcome;
        int status;
        std::string errorStart;  // the error then ends with ": " + url
        bool begun;
    };
    const std::string base = server.BaseUrl();
    const Case cases[] = {
        {"404", base + "_test/404", HttpOutcome::Refused, 404, "HTTP status 404", false},
        {"500", base + "_test/500", HttpOutcome::Refused, 500, "HTTP status 500", false},
        {"404 without a body", base + "empty-404", HttpOutcome::Refused, 404, "HTTP status 404", false},
        {"304", base + "not-modified", HttpOutcome::Refused, 304, "HTTP status 304", false},
        {"cut short", base + "_test/cut-short", HttpOutcome::CutShort, 200, "", true},
        {"a served file cut short", base + "whole", HttpOutcome::CutShort, 200, "", true},
    };
    for (const Case& c : cases) {
        StringSink sink;
        const platform::HttpResult result = platform::HttpGet(c.url, sink);
        EXPECT_FALSE(result.Ok) << c.name;
        EXPECT_EQ(result.Outcome, c.outcome) << c.name;
        EXPECT_EQ(result.Status, c.status) << c.name;
        EXPECT_EQ(sink.begun, c.begun ? 1 : 0) << c.name;
        if (!c.errorStart.empty()) {
            EXPECT_EQ(result.Error, c.errorStart + ": " + c.url) << c.name;
        }
        // This tail check runs for every case, including those with no errorStart, whose text
        // before the URL is not pinned down.
        const std::string tail = ": " + c.url;
        // ASSERT stops the case before substr would get a start past the end of a shorter error.
        ASSERT_GE(result.Error.size(), tail.size()) << c.name;
        EXPECT_EQ(result.Error.substr(result.Error.size() - tail.size()), tail) << c.name;
    }
}

// A connection the OS refuses gets no answer: the outcome is NotOpened, the status is 0 and the
// sink is untouched, but the URL is still named in the error.
TEST(HttpGet, ARefusedConnectionHasNoStatus) {
    const std::string url = testing_support::RefusedBaseUrl() + "files.lst.bz2";
    StringSink sink;
    const platform::HttpResult result = platform::HttpGet(url, sink);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Outcome, platform::HttpOutcome::NotOpened);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(sink.begun, 0);
    EXPECT_NE(result.Error.find(url), std::string::npos) << result.Error;
}

// ShortLimits makes the waits end soon. A silent server never answers, so the outcome is NotOpened
// with status 0. Stall and trickle send a 200 and then stop or slow down, so they end CutShort. In
// each case the body stays below TrickleLength.
TEST(HttpGet, AServerThatKeepsTheClientWaitingFailsTheRequest) {
    HttpServer server;
    using platform::HttpOutcome;
    struct Case {
        const char* path;
        HttpOutcome outcome;
        int status;
    };
    const Case cases[] = {
        {"_test/silent", HttpOutcome::NotOpened, 0},
        {"_test/stall", HttpOutcome::CutShort, 200},
        {"_test/trickle", HttpOutcome::CutShort, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StringSink sink;
        const std::string url = server.BaseUrl() + c.path;
        const platform::HttpResult result = platform::HttpGet(url, sink, testing_support::ShortLimits());
        EXPECT_EQ(result.Outcome, c.outcome) << result.Error;
        EXPECT_EQ(result.Status, c.status);
        EXPECT_LT(sink.body.size(), HttpServer::TrickleLength);
        EXPECT_NE(result.Error.find(url), std::string::npos) << result.Error;
    }
}

// A second thread aborts the session after 300 ms while a Get waits on a silent server. The error
// then starts with "Stopped: ". The session stays aborted, so a later Get fails as NotOpened
// without sending any request, and Requests("/list") stays 0.
TEST(HttpSession, AbortEndsTheRequestUnderWayAndEveryLaterOne) {
    HttpServer server;
    platform::HttpSession session;  // the product's limits: only the abort ends the wait
    std::thread stopper([&session] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.Abort();
    });
    StringSink sink;
    const platform::HttpResult waiting = session.Get(server.BaseUrl() + "_test/silent", sink);
    // The join comes before the checks, so the stopper thread is finished before the session it
    // captured is used again and destroyed.
    stopper.join();
    EXPECT_EQ(waiting.Outcome, platform::HttpOutcome::NotOpened);
    EXPECT_EQ(waiting.Error, "Stopped: " + server.BaseUrl() + "_test/silent");
    EXPECT_TRUE(session.Aborted());
    server.Serve("/list", "0123456789");
    const platform::HttpResult later = session.Get(server.BaseUrl() + "list", sink);
    EXPECT_EQ(later.Outcome, platform::HttpOutcome::NotOpened);
    EXPECT_EQ(server.Requests("/list"), 0);
}

// Failures keeps one message per failed URL. A whole fetch of a URL drops that URL's entry. An
// exception from the sink still leaves Get, but it is recorded as the exception's text, then ": "
// and the URL.
TEST(HttpSession, FailuresAreKeptUntilTheirUrlIsFetchedWhole) {
    HttpServer server;
    server.Serve("/list", "0123456789");
    server.CutShortOnce("/list", 4);
    platform::HttpSession session;
    StringSink sink;
    session.Get(server.BaseUrl() + "_test/404", sink);
    session.Get(server.BaseUrl() + "list", sink);
    // The 404 makes the first entry, and the cut-short first fetch of /list makes the second.
    // ASSERT stops the test before the index below could run past the end.
    ASSERT_EQ(session.Failures().size(), 2u);
    EXPECT_EQ(session.Failures()[0], "HTTP status 404: " + server.BaseUrl() + "_test/404");
    StringSink again;
    EXPECT_TRUE(session.Get(server.BaseUrl() + "list", again).Ok);
    // Only the 404 is left, so the fetch of the whole /list removed just its own entry.
    EXPECT_EQ(session.Failures(), std::vector<std::string>{"HTTP status 404: " + server.BaseUrl() + "_test/404"});
    StringSink failing;
    failing.failAfter = 1;
    EXPECT_THROW(session.Get(server.BaseUrl() + "list", failing), std::runtime_error);
    EXPECT_EQ(session.Failures().back(), "disk full: " + server.BaseUrl() + "list");
}

// HttpPace is fed chosen time points rather than the clock, so each step is exact. The received
// value is the running total of bytes, and Silent and TooSlow return a non-empty message once a
// limit is crossed. Silence: after the last new byte at 20 s, 49 s is still quiet enough, and 50 s
// is 30 s later and silent. Speed: 60 s at 1024 bytes a second is 61440 bytes, so 61440 passes and
// 61439 fails. The window from 60 s to 120 s counts only 100100 - 70000 = 30100 bytes, which is
// short.
TEST(HttpPace, SilenceAndLowSpeed) {
    using Clock = platform::HttpPace::Clock;
    using std::chrono::milliseconds;
    platform::HttpLimits limits;  // 30 s of silence, 1024 bytes a second over 60 s
    const Clock::time_point t0 = Clock::now();
    struct Step {
        int atMs;
        uint64_t received;
        bool silent, slow;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"quiet but within the limit", {{29000, 0, false, false}}},
        {"nothing for 30 s", {{30000, 0, true, false}}},
        {"a byte resets the silence", {{20000, 1, false, false}, {49000, 1, false, false}, {50000, 1, true, false}}},
        {"fast enough over the window", {{30000, 40000, false, false}, {60000, 61440, false, false}}},
        {"too slow over the window", {{30000, 40000, false, false}, {59000, 61439, false, false}, {60000, 61439, false, true}}},
        {"each window is judged anew",
         {{60000, 70000, false, false}, {90000, 100000, false, false}, {120000, 100100, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh pace that starts counting at t0.
        platform::HttpPace pace(limits, t0);
        for (const Step& step : c.steps) {
            const Clock::time_point now = t0 + milliseconds(step.atMs);
            pace.Received(step.received, now);
            EXPECT_EQ(!pace.Silent(now).empty(), step.silent) << step.atMs;
            EXPECT_EQ(!pace.TooSlow(now).empty(), step.slow) << step.atMs;
        }
    }
}

// When the sink throws on its first write, the exception leaves HttpGet rather than becoming a
// failed result, and the server sees exactly one request for /big.
TEST(HttpGet, AnErrorOfTheSinkReachesTheCaller) {
    HttpServer server;
    server.Serve("/big", std::string(1 << 20, 'b'));
    StringSink sink;
    sink.failAfter = 1;
    EXPECT_THROW(platform::HttpGet(server.BaseUrl() + "big", sink), std::runtime_error);
    EXPECT_EQ(server.Requests("/big"), 1);
}

// A range request gets the rest of the body only while the server's copy is the one named.
TEST(HttpGet, RangeRequestsAreGuardedByTheValidator) {
    const std::string body = "0123456789abcdef";
    using Kind = HttpServer::Validator;
    struct Case {
        const char* name;
        bool honour;          // the server takes ranges
        Kind kind;            // the validator it sends
        int64_t from;         // RangeStart asked for
        bool sameValidator;   // If-Range names the server's copy (else another one)
        bool emptyValidator;  // no validator to guard the range with
        int status;
        int64_t rangeStart;
        std::string received;
        std::string rangeSent;
    };
    // A 206 carries the asked RangeStart and only the bytes from it on. A validator of another
    // copy, or a server that ignores ranges, gives a 200 with the whole body and a RangeStart of
    // -1. With no validator, no Range header is sent at all.
    const Case cases[] = {
        {"the rest of the same copy", true, Kind::ETag, 10, true, false, 206, 10, "abcdef", "bytes=10-"},
        {"the same copy by its date", true, Kind::LastModified, 3, true, false, 206, 3, body.substr(3), "bytes=3-"},
        {"another copy: the whole", true, Kind::ETag, 10, false, false, 200, -1, body, "bytes=10-"},
        {"a server that ignores ranges", false, Kind::ETag, 10, true, false, 200, -1, body, "bytes=10-"},
        {"no validator: no range asked", true, Kind::ETag, 10, true, true, 200, -1, body, ""},
        {"from the start", true, Kind::ETag, 0, true, false, 206, 0, body, "bytes=0-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.Serve("/a.bz2", body);
        server.HonourRanges(c.honour);
        server.SendValidator(c.kind);
        platform::HttpRequest request;
        request.Url = server.BaseUrl() + "a.bz2";
        request.RangeStart = c.from;
        // The validator is empty, the server's own, or the one of a different body ("older"),
        // which cannot match the served copy.
        request.IfRange = c.emptyValidator ? "" : c.sameValidator ? server.ValidatorOf(body) : server.ValidatorOf("older");
        StringSink sink;
        const platform::HttpResult result = platform::HttpGet(request, sink);
        EXPECT_EQ(result.Outcome, platform::HttpOutcome::Complete) << result.Error;
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(sink.began.Status, c.status);
        EXPECT_EQ(sink.began.RangeStart, c.rangeStart);
        EXPECT_EQ(result.RangeStart, c.rangeStart);
        // The sink always sees the validator of the server's current copy, even when the request
        // named another.
        EXPECT_EQ(sink.began.Validator, server.ValidatorOf(body));
        // Length counts the bytes of this answer, not of the whole file: for a range from 10 it is
        // 16 - 10 = 6.
        EXPECT_EQ(sink.expected, static_cast<int64_t>(c.received.size()));
        EXPECT_EQ(sink.body, c.received);
        EXPECT_EQ(server.LastRange("/a.bz2"), c.rangeSent);
        // If-Range goes out only together with a Range header.
        EXPECT_EQ(server.LastIfRange("/a.bz2"), c.rangeSent.empty() ? "" : request.IfRange);
    }
}

// A bounded range of a pack goes out with or without a validator; a server that ignores it
// sends the whole body, and the answer says so.
TEST(HttpGet, BoundedRangesAskForThoseBytesOnly) {
    const std::string body = "0123456789abcdef";
    struct Case {
        const char* name;
        bool honour;
        int64_t from, to;
        bool validator;
        int status;
        int64_t rangeStart;
        std::string received;
        std::string rangeSent;
    } cases[] = {
        {"a few bytes", true, 3, 6, false, 206, 3, "3456", "bytes=3-6"},
        {"one byte", true, 15, 15, false, 206, 15, "f", "bytes=15-15"},
        {"guarded as well", true, 0, 9, true, 206, 0, "0123456789", "bytes=0-9"},
        {"past the end: up to the end", true, 10, 99, false, 206, 10, "abcdef", "bytes=10-99"},
        {"a server that ignores ranges", false, 3, 6, false, 200, -1, body, "bytes=3-6"},
        {"an end before the start: an open range, not sent unguarded", true, 6, 3, false, 200, -1, body, ""},
    };
    // The range end is inclusive, so 3 to 6 gives the four bytes "3456". An end past the body is
    // sent as it is, and the server answers up to the end. An end before the start falls back to
    // an open range, and with no validator that range is not sent, so the whole body comes back as
    // a 200.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.Serve("/p.zst", body);
        server.HonourRanges(c.honour);
        platform::HttpRequest request;
        request.Url = server.BaseUrl() + "p.zst";
        request.RangeStart = c.from;
        request.RangeEnd = c.to;
        // Unlike open ranges, bounded ranges are sent even when IfRange stays empty.
        if (c.validator)
            request.IfRange = server.ValidatorOf(body);
        StringSink sink;
        const platform::HttpResult result = platform::HttpGet(request, sink);
        EXPECT_EQ(result.Outcome, platform::HttpOutcome::Complete) << result.Error;
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(result.RangeStart, c.rangeStart);
        EXPECT_EQ(sink.body, c.received);
        EXPECT_EQ(server.LastRange("/p.zst"), c.rangeSent);
        EXPECT_EQ(server.LastIfRange("/p.zst"), c.validator ? request.IfRange : "");
    }
}

// The blank is encoded for the request, and the server records the request under the name with its
// blank.
TEST(HttpGet, ANameWithABlankIsFetched) {
    HttpServer server;
    server.Serve("/maps/new world.unr.bz2", "spaced");
    StringSink sink;
    const platform::HttpResult result = platform::HttpGet(server.BaseUrl() + "maps/new world.unr.bz2", sink);
    EXPECT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(sink.body, "spaced");
    EXPECT_EQ(server.Requests("/maps/new world.unr.bz2"), 1);
}

// ChooseValidator prefers a strong ETag, trimmed of the blanks around it. A weak W/ tag falls back
// to Last-Modified, or to nothing when there is none. An ETag holding CR, LF or DEL is passed over
// in the same way.
TEST(HttpText, ChooseValidator) {
    struct Case {
        std::string etag, lastModified, chosen;
    };
    const Case cases[] = {
        {"\"5f3a-1c\"", "Wed, 16 Dec 2026 12:00:00 GMT", "\"5f3a-1c\""},
        {" \"abc\" ", "", "\"abc\""},
        {"W/\"weak\"", "Wed, 16 Dec 2026 12:00:00 GMT", "Wed, 16 Dec 2026 12:00:00 GMT"},
        {"W/\"weak\"", "", ""},
        {"", "Wed, 16 Dec 2026 12:00:00 GMT", "Wed, 16 Dec 2026 12:00:00 GMT"},
        {"", "", ""},
        {"\"a\r\nX-Evil: 1\"", "", ""},
        {"\"a\x7f\"", "Thu, 01 Jan 2026 00:00:00 GMT", "Thu, 01 Jan 2026 00:00:00 GMT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ChooseValidator(c.etag, c.lastModified), c.chosen) << c.etag << " / " << c.lastModified;
}

// ContentRangeStart returns the first byte of a well-formed "bytes a-b/total", allowing blanks
// around it and "*" for an unknown total. It returns -1 for an end at or past the total, an end
// before the start, an unsatisfied range, another unit, a missing total, a sign, trailing text,
// empty input, or a number too large for int64_t.
TEST(HttpText, ContentRangeStart) {
    struct Case {
        std::string header;
        int64_t start;
    };
    const Case cases[] = {
        {"bytes 100-199/200", 100}, {"bytes 0-0/1", 0},        {"bytes 5-9/*", 5},       {" bytes 7-8/9 ", 7},
        {"bytes 100-199/150", -1},  {"bytes 10-5/20", -1},     {"bytes */200", -1},      {"items 1-2/3", -1},
        {"bytes 1-2", -1},          {"bytes -1-2/3", -1},      {"bytes 1-2/3x", -1},     {"", -1},
        {"bytes 99999999999999999999-1/2", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ContentRangeStart(c.header), c.start) << c.header;
}

// EncodeUrlBytes percent-encodes blanks, control bytes, DEL and bytes of 0x80 and up, using
// upper-case hex. Every other byte is left as it stands, including '%', '?' and '#', so %25 is not
// encoded twice and a stray "%b" passes through unchanged.
TEST(HttpText, EncodeUrlBytes) {
    struct Case {
        std::string url, encoded;
    };
    const Case cases[] = {
        {"http://127.0.0.1:80/updater/system/l2.exe.bz2", "http://127.0.0.1:80/updater/system/l2.exe.bz2"},
        {"http://h/maps/new world.unr.bz2", "http://h/maps/new%20world.unr.bz2"},
        {"http://h/a\tb\x01\x7f", "http://h/a%09b%01%7F"},
        {"http://h/caf\xE9\xFF", "http://h/caf%E9%FF"},
        {"http://h/100%25/a%b?c#d", "http://h/100%25/a%b?c#d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::EncodeUrlBytes(c.url), c.encoded) << c.url;
}
