// The decisions every HTTP request takes the same way whatever client moves its bytes: the
// headers it sends, whether an answer is taken, the redirect rules, the time limits and the
// result. The client is played by the test, so no byte goes over a network.
#include "platform/HttpCore.h"
#include "platform/HttpSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::HttpEnd;
using platform::HttpFault;
using platform::HttpHead;
using platform::HttpOutcome;
using platform::HttpResult;

// Plays the receiver of a download. It counts BeginAnswer calls, keeps the last answer, appends
// body bytes and writes each part start as <index>, so a single string shows the order of all
// calls.
struct RecordingSink : platform::HttpSink {
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        ++begun;
        began = answer;
        // Throws only after recording the answer, so a test can still see what the transfer passed
        // in.
        if (failOnBegin)
            throw std::runtime_error("cannot create the file");
    }
    void Write(const void* data, size_t count) override { body.append(static_cast<const char*>(data), count); }
    // With two parts, a body of '<0>ab<1>fg' shows which bytes were written after which BeginPart.
    void BeginPart(size_t index) override { body += "<" + std::to_string(index) + ">"; }
    int begun = 0;
    platform::HttpAnswer began;
    std::string body;
    bool failOnBegin = false;
};

// Most cases use this plain http target; every expected error ends in ': ' followed by it.
const std::string Url = "http://127.0.0.1:8080/updater/files.lst.bz2";
// An https target for the redirect rules: its final URL must stay https.
const std::string SecureUrl = "https://updates.example.invalid/updater/files.lst.bz2";

// Builds a head as a client would report it. A length of -1 means no announced length, and the
// default FinalUrl equal to Url means no redirect.
HttpHead Head(int status, int64_t length = -1, const std::string& finalUrl = Url) {
    HttpHead head;
    head.Status = status;
    head.Length = length;
    head.FinalUrl = finalUrl;
    return head;
}

}  // namespace

// HeaderLines lists the extra request headers built from RangeStart, RangeEnd and IfRange, where
// -1 means unset.
TEST(HttpCore, RangeAndIfRangeHeaders) {
    struct Case {
        const char* name;
        int64_t from, to;
        std::string ifRange;
        std::vector<std::string> lines;
    };
    // The rows show the rules. An open range goes out only with a usable validator, while a
    // bounded range goes out with or without one. A validator holding CR LF counts as none, and an
    // end before its start is an open range; with no validator, the 6-3 row therefore sends
    // nothing.
    const Case cases[] = {
        {"the whole body", -1, -1, "", {}},
        {"a validator alone asks for nothing", -1, -1, "\"etag\"", {}},
        {"the rest of a copy, guarded", 100, -1, "\"etag\"", {"Range: bytes=100-", "If-Range: \"etag\""}},
        {"the rest by its date", 0, -1, "Wed, 16 Dec 2026 12:00:00 GMT",
         {"Range: bytes=0-", "If-Range: Wed, 16 Dec 2026 12:00:00 GMT"}},
        {"an open range without its validator is never sent", 100, -1, "", {}},
        {"a validator that would break the header is no guard", 100, -1, "\"a\"\r\nX-Evil: 1", {}},
        {"a bounded range of a pack goes out unguarded", 3, 6, "", {"Range: bytes=3-6"}},
        {"one byte", 15, 15, "", {"Range: bytes=15-15"}},
        {"a bounded range guarded as well", 0, 9, "\"etag\"", {"Range: bytes=0-9", "If-Range: \"etag\""}},
        {"an end before the start is an open range", 6, 3, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.Url = Url;
        request.RangeStart = c.from;
        request.RangeEnd = c.to;
        request.IfRange = c.ifRange;
        RecordingSink sink;
        const std::atomic<bool> aborted{false};
        // Default limits, an abort flag that stays false, and "agent" as the user agent string;
        // HeaderLines is read without any client taking part.
        const platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
        EXPECT_EQ(transfer.HeaderLines(), c.lines);
    }
}

// CheckRanges throws std::invalid_argument unless the ranges ascend with at least one byte between
// neighbours and each has a start of zero or more and no end before its start. For example, 0-0
// and 2-2 pass because 2 is greater than 0 + 1, while 0-9 and 10-19 fail. A valid list becomes one
// Range header of comma-separated first-last pairs.
TEST(HttpCore, SeveralRangesInOneHeader) {
    using Ranges = std::vector<platform::HttpByteRange>;
    const struct {
        const char* name;
        Ranges ranges;
        const char* header;  // nullptr: refused
    } cases[] = {
        {"one range", {{3, 6}}, "bytes=3-6"},
        {"two", {{0, 9}, {20, 29}}, "bytes=0-9,20-29"},
        {"single bytes a byte apart", {{0, 0}, {2, 2}, {4, 4}}, "bytes=0-0,2-2,4-4"},
        {"ranges that touch", {{0, 9}, {10, 19}}, nullptr},
        {"ranges that overlap", {{0, 9}, {5, 19}}, nullptr},
        {"ranges out of order", {{20, 29}, {0, 9}}, nullptr},
        {"an end before its start", {{0, 9}, {30, 20}}, nullptr},
        {"a start before the body", {{-1, 9}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.Url = Url;
        request.Ranges = c.ranges;
        // A nullptr header marks a refused list; for those rows only CheckRanges is called and no
        // transfer is built.
        if (!c.header) {
            EXPECT_THROW(platform::CheckRanges(request), std::invalid_argument);
            continue;
        }
        EXPECT_NO_THROW(platform::CheckRanges(request));
        RecordingSink sink;
        const std::atomic<bool> aborted{false};
        const platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
        EXPECT_EQ(transfer.HeaderLines(), std::vector<std::string>{std::string("Range: ") + c.header});
    }
    // Ranges stand alone: beside another range or a guard they are a mistake of the caller.
    for (const auto& spoil : {+[](platform::HttpRequest& r) { r.RangeStart = 0; },
                              +[](platform::HttpRequest& r) { r.IfRange = "\"etag\""; }}) {
        platform::HttpRequest request;
        request.Url = Url;
        request.Ranges = {{0, 9}, {20, 29}};
        spoil(request);
        EXPECT_THROW(platform::CheckRanges(request), std::invalid_argument);
    }
}

// An answer to several ranges comes in parts only as multipart/byteranges; the sink hears each
// part's bytes after its BeginPart, and a body that ends before its last part is cut short.
TEST(HttpCore, AnAnswerOfSeveralRangesInParts) {
    // Boundary B with two parts: bytes 0-1 'ab' and bytes 5-6 'fg', then the closing --B--. Each
    // part, counting its leading CR LF, boundary line, Content-Range line, blank line and data, is
    // 40 bytes, so the whole body is 89 bytes.
    const std::string body = "\r\n--B\r\nContent-Range: bytes 0-1/10\r\n\r\nab"
                             "\r\n--B\r\nContent-Range: bytes 5-6/10\r\n\r\nfg\r\n--B--\r\n";
    const struct {
        const char* name;
        int status;
        std::string contentType;
        size_t sent;  // bytes of body before the client ends
        bool parts;
        HttpOutcome outcome;
        std::string told;  // what the sink heard
    } cases[] = {
        {"in parts", 206, "multipart/byteranges; boundary=B", body.size(), true, HttpOutcome::Complete, "<0>ab<1>fg"},
        {"in parts, the boundary quoted", 206, "multipart/byteranges; boundary=\"B\"", body.size(), true,
         HttpOutcome::Complete, "<0>ab<1>fg"},
        {"in parts, cut short", 206, "multipart/byteranges; boundary=B", 79, true, HttpOutcome::CutShort, "<0>ab<1>f"},
        {"the whole body", 200, "application/octet-stream", body.size(), false, HttpOutcome::Complete, body},
        {"one range", 206, "application/octet-stream", body.size(), false, HttpOutcome::Complete, body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.Url = Url;
        request.Ranges = {{0, 1}, {5, 6}};
        RecordingSink sink;
        const std::atomic<bool> aborted{false};
        platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
        HttpHead head = Head(c.status);
        head.ContentType = c.contentType;
        ASSERT_TRUE(transfer.Answer(head));
        // Parts is set only for a 206 of type multipart/byteranges. A 200, or a 206 of another
        // type, passes the body through whole, boundary lines included.
        EXPECT_EQ(sink.began.Parts, c.parts);
        EXPECT_EQ(sink.began.ContentType, c.contentType);
        // Seven-byte slices split boundaries and part headers across Body calls; the last slice
        // takes whatever is left. In the cut-short row, 79 bytes stop one byte before the 'g',
        // inside the second part.
        for (size_t i = 0; i < c.sent; i += 7)
            ASSERT_TRUE(transfer.Body(body.data() + i, std::min<size_t>(7, c.sent - i)));
        // An end with no fault: the client simply stopped, so only the bytes received decide
        // between Complete and CutShort.
        const HttpResult result = transfer.Result({});
        EXPECT_EQ(result.Outcome, c.outcome) << result.Error;
        EXPECT_EQ(sink.body, c.told);
        if (c.outcome == HttpOutcome::CutShort)
            EXPECT_NE(result.Error.find("inside part 2 of 2: " + Url), std::string::npos) << result.Error;
    }
    // A part other than asked ends the request; the error names the URL.
    platform::HttpRequest request;
    request.Url = Url;
    // The second range is asked for as 7-8, but the body's second part is headed 5-6.
    request.Ranges = {{0, 1}, {7, 8}};
    RecordingSink sink;
    const std::atomic<bool> aborted{false};
    platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
    HttpHead head = Head(206);
    head.ContentType = "multipart/byteranges; boundary=B";
    ASSERT_TRUE(transfer.Answer(head));
    // Body returns false once the mismatching part header is read, which tells the client to stop.
    EXPECT_FALSE(transfer.Body(body.data(), body.size()));
    try {
        // Even with the Halted end that this stop causes, Result throws ByteRangePartsError and
        // returns no result.
        transfer.Result({HttpFault::Halted});
        ADD_FAILURE() << "taken";
    } catch (const platform::ByteRangePartsError& error) {
        EXPECT_NE(std::string(error.what()).find(Url + ": part 2 is bytes 5-6, not the 7-8 asked for"), std::string::npos)
            << error.what();
    }
}

// A server found to send one range at a time is remembered by its scheme, host and port.
TEST(HttpCore, ASessionRemembersServersOfOneRangeAtATime) {
    // OneRangeAtATime records a URL's scheme, host and port. TakesRanges then answers false for
    // any URL sharing them, whatever the path or letter case and even with no path, and true once
    // the port, scheme or host differs.
    platform::HttpSession session;
    const std::string packs = "http://mirror.example.invalid:8080/updater/packs/";
    EXPECT_TRUE(session.TakesRanges(packs + "a.zst"));
    session.OneRangeAtATime(packs + "a.zst");
    const struct {
        std::string url;
        bool takes;
    } cases[] = {
        {packs + "a.zst", false},
        {packs + "b.zst", false},
        {"HTTP://Mirror.Example.Invalid:8080/other", false},
        {"http://mirror.example.invalid:8080", false},
        {"http://mirror.example.invalid:8081/updater/packs/a.zst", true},
        {"https://mirror.example.invalid:8080/updater/packs/a.zst", true},
        {"http://other.example.invalid:8080/updater/packs/a.zst", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session.TakesRanges(c.url), c.takes) << c.url;
}

// Of the statuses listed, TakesAnswer accepts only 200, 204 and 206; redirects, 304, client errors
// and server errors are all refused.
TEST(HttpCore, WhichStatusesAreTaken) {
    struct Case {
        int status;
        bool taken;
    };
    const Case cases[] = {
        {200, true},  {204, true},  {206, true},  {0, false},   {100, false}, {301, false}, {302, false},
        {304, false}, {400, false}, {404, false}, {408, false}, {416, false}, {429, false}, {500, false},
        {503, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::TakesAnswer(c.status), c.taken) << c.status;
}

TEST(HttpCore, UserAgentNamesTheVersionAndTheRevision) {
    // The name, the build's TORVANE_VERSION and the revision number in parentheses, shown for 0
    // and for 1207.
    EXPECT_EQ(platform::HttpUserAgent(0), std::string("Torvane/") + TORVANE_VERSION + " (rev 0)");
    EXPECT_EQ(platform::HttpUserAgent(1207), std::string("Torvane/") + TORVANE_VERSION + " (rev 1207)");
}

// What a request comes to, from what the client saw and how it ended.
TEST(HttpCore, ResultsFromWhatTheClientSaw) {
    struct Case {
        const char* name;
        std::string url;
        bool answered;  // the client had a head to give
        HttpHead head;
        std::string body;
        HttpEnd end;
        bool aborted;
        // The result.
        HttpOutcome outcome;
        int status;
        std::string error;  // without ": " + url; "" when Ok
        bool timedOut, broken;
        int retryAfter;
        int begun;  // BeginAnswer calls
        std::string received;
    };
    // A 206 with Content-Range and a strong ETag; the sink's RangeStart and Validator must reach
    // the result unchanged.
    HttpHead ranged = Head(206, 6);
    ranged.ContentRange = "bytes 10-15/16";
    ranged.ETag = "\"v1\"";
    // Retry-After in seconds; this row is the only one expecting RetryAfter 7, while all the
    // others expect -1.
    HttpHead busy = Head(503);
    busy.RetryAfter = "7";
    // Six redirects are over the limit of five, so that head ends NotOpened, while the row with
    // exactly five completes.
    HttpHead tooMany = Head(200, 2);
    tooMany.Redirects = 6;
    HttpHead five = Head(200, 2);
    five.Redirects = 5;
    // The rows show the order of the rules. A refused status wins over any fault after it. Once a
    // head is taken, any fault or a shortfall against the announced length gives CutShort, and a
    // fault that carries status 200 counts as a head that arrived. Otherwise a fault gives
    // NotOpened with status 0. An https request whose final URL is http or empty is refused, and a
    // set abort flag turns the error into Stopped.
    const Case cases[] = {
        {"a whole body", Url, true, Head(200, 5), "12345", {}, false, HttpOutcome::Complete, 200, "", false, false, -1, 1,
         "12345"},
        {"a body of no announced length", Url, true, Head(200), "123", {}, false, HttpOutcome::Complete, 200, "", false,
         false, -1, 1, "123"},
        {"an empty body is still a file", Url, true, Head(200, 0), "", {}, false, HttpOutcome::Complete, 200, "", false,
         false, -1, 1, ""},
        {"a part", Url, true, ranged, "abcdef", {}, false, HttpOutcome::Complete, 206, "", false, false, -1, 1, "abcdef"},
        {"five redirects", Url, true, five, "ok", {}, false, HttpOutcome::Complete, 200, "", false, false, -1, 1, "ok"},
        {"not found", Url, true, Head(404), "", {}, false, HttpOutcome::Refused, 404, "HTTP status 404", false, false, -1,
         0, ""},
        {"busy, come back later", Url, true, busy, "", {}, false, HttpOutcome::Refused, 503, "HTTP status 503", false,
         false, 7, 0, ""},
        {"a range the file does not have", Url, true, Head(416), "", {}, false, HttpOutcome::Refused, 416,
         "HTTP status 416", false, false, -1, 0, ""},
        {"not modified: no copy was named", Url, true, Head(304, 0), "", {}, false, HttpOutcome::Refused, 304,
         "HTTP status 304", false, false, -1, 0, ""},
        {"a redirect the client did not follow", Url, true, Head(302, 0), "", {}, false, HttpOutcome::Refused, 302,
         "HTTP status 302", false, false, -1, 0, ""},
        {"a refusal wins over the broken connection after it", Url, true, Head(500), "", {HttpFault::Broken, "reset", 500},
         false, HttpOutcome::Refused, 500, "HTTP status 500", false, false, -1, 0, ""},
        {"a body that ends before its length", Url, true, Head(200, 10), "1234", {}, false, HttpOutcome::CutShort, 200,
         "Body cut short after 4 of 10 bytes", false, true, -1, 1, "1234"},
        {"a connection broken in the body", Url, true, Head(200, 10), "1234", {HttpFault::Broken, "Connection reset"},
         false, HttpOutcome::CutShort, 200, "Connection reset", false, true, -1, 1, "1234"},
        {"a read that timed out", Url, true, Head(200, 10), "12", {HttpFault::TimedOut, "Timed out"}, false,
         HttpOutcome::CutShort, 200, "Timed out", true, false, -1, 1, "12"},
        {"a head and no body yet", Url, false, {}, "", {HttpFault::Broken, "Recv failure", 200}, false,
         HttpOutcome::CutShort, 200, "Recv failure", false, true, -1, 0, ""},
        {"refused connection", Url, false, {}, "", {HttpFault::Failed, "Connection refused"}, false,
         HttpOutcome::NotOpened, 0, "Connection refused", false, false, -1, 0, ""},
        {"reset before the answer", Url, false, {}, "", {HttpFault::Broken, "Empty reply from server"}, false,
         HttpOutcome::NotOpened, 0, "Empty reply from server", false, true, -1, 0, ""},
        {"no connection in time", Url, false, {}, "", {HttpFault::TimedOut, "Connection timed out"}, false,
         HttpOutcome::NotOpened, 0, "Connection timed out", true, false, -1, 0, ""},
        {"too many redirects, counted", Url, true, tooMany, "", {}, false, HttpOutcome::NotOpened, 0,
         "More than 5 redirects", false, false, -1, 0, ""},
        {"too many redirects, by the client", Url, false, {}, "", {HttpFault::TooManyRedirects, "Maximum (5) redirects"},
         false, HttpOutcome::NotOpened, 0, "More than 5 redirects", false, false, -1, 0, ""},
        {"https that ends on http", SecureUrl, true, Head(200, 2, "http://updates.example.invalid/x"), "", {}, false,
         HttpOutcome::NotOpened, 0, "Refused a redirect from https to http", false, false, -1, 0, ""},
        {"https that ends somewhere unknown", SecureUrl, true, Head(200, 2, ""), "", {}, false, HttpOutcome::NotOpened, 0,
         "Refused a redirect from https to http", false, false, -1, 0, ""},
        {"https that stays https", SecureUrl, true, Head(200, 2, "HTTPS://mirror.example.invalid/x"), "ok", {}, false,
         HttpOutcome::Complete, 200, "", false, false, -1, 1, "ok"},
        {"http may end on https", Url, true, Head(200, 2, "https://mirror.example.invalid/x"), "ok", {}, false,
         HttpOutcome::Complete, 200, "", false, false, -1, 1, "ok"},
        {"https refused by the client", SecureUrl, false, {}, "", {HttpFault::LeftHttps, "Unsupported protocol", 302},
         false, HttpOutcome::NotOpened, 0, "Refused a redirect from https to http", false, false, -1, 0, ""},
        {"stopped before the answer", Url, false, {}, "", {HttpFault::Failed, "Operation cancelled"}, true,
         HttpOutcome::NotOpened, 0, "Stopped", false, false, -1, 0, ""},
        {"stopped: no body begins", Url, true, Head(200, 5), "", {HttpFault::Halted}, true, HttpOutcome::CutShort, 200,
         "Stopped", false, false, -1, 0, ""},
        {"a client that ends without a word", Url, false, {}, "", {}, false, HttpOutcome::NotOpened, 0,
         "Ended without a whole answer", false, false, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.Url = c.url;
        RecordingSink sink;
        const std::atomic<bool> aborted{c.aborted};
        platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
        // Bytes are fed only when Answer took the head and the row has some; a refused head means
        // no BeginAnswer call and an empty received string.
        if (c.answered && transfer.Answer(c.head) && !c.body.empty()) {
            EXPECT_TRUE(transfer.Body(c.body.data(), c.body.size()));
        }
        const HttpResult result = transfer.Result(c.end);
        EXPECT_EQ(result.Outcome, c.outcome);
        EXPECT_EQ(result.Ok, c.outcome == HttpOutcome::Complete);
        EXPECT_EQ(result.Status, c.status);
        // Every error ends in ': ' and the request URL, so Error alone shows which request failed.
        EXPECT_EQ(result.Error, c.error.empty() ? "" : c.error + ": " + c.url);
        EXPECT_EQ(result.TimedOut, c.timedOut);
        EXPECT_EQ(result.Broken, c.broken);
        EXPECT_EQ(result.RetryAfter, c.retryAfter);
        EXPECT_EQ(sink.begun, c.begun);
        EXPECT_EQ(sink.body, c.received);
        // Only where the sink was told an answer are its validator and range start compared with
        // the result's.
        if (c.begun == 1) {
            EXPECT_EQ(sink.began.Status, c.head.Status);
            EXPECT_EQ(result.Validator, sink.began.Validator);
            EXPECT_EQ(result.RangeStart, sink.began.RangeStart);
        }
        // FinalUrl is checked only for successful results.
        if (result.Ok) {
            EXPECT_EQ(result.FinalUrl, c.head.FinalUrl);
        }
    }
}

// For a 206 the range start comes from Content-Range, here 10 from 'bytes 10-15/16'. A weak ETag,
// one starting with W/, is passed over, so Last-Modified becomes the validator.
TEST(HttpCore, TheAnswerTheSinkIsTold) {
    HttpHead head = Head(206, 6);
    head.ContentRange = "bytes 10-15/16";
    head.ETag = "W/\"weak\"";
    head.LastModified = "Wed, 16 Dec 2026 12:00:00 GMT";
    platform::HttpRequest request;
    request.Url = Url;
    RecordingSink sink;
    const std::atomic<bool> aborted{false};
    platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
    ASSERT_TRUE(transfer.Answer(head));
    EXPECT_EQ(sink.began.Status, 206);
    EXPECT_EQ(sink.began.Length, 6);
    EXPECT_EQ(sink.began.RangeStart, 10);
    EXPECT_EQ(sink.began.Validator, "Wed, 16 Dec 2026 12:00:00 GMT") << "a weak ETag guards no range";
    // A 200 is the whole body whatever Content-Range it carries.
    RecordingSink whole;
    platform::HttpTransfer again(request, whole, platform::HttpLimits(), aborted, "agent");
    // The same head with status 200: RangeStart must be -1 even though Content-Range is still set.
    head.Status = 200;
    ASSERT_TRUE(again.Answer(head));
    EXPECT_EQ(whole.began.RangeStart, -1);
}

// BeginAnswer throws, so Answer returns false and Body takes no bytes. The sink's exception is
// held and rethrown by Result, whatever end the client reports.
TEST(HttpCore, AnErrorOfTheSinkWaitsForTheResult) {
    platform::HttpRequest request;
    request.Url = Url;
    RecordingSink sink;
    sink.failOnBegin = true;
    const std::atomic<bool> aborted{false};
    platform::HttpTransfer transfer(request, sink, platform::HttpLimits(), aborted, "agent");
    EXPECT_FALSE(transfer.Answer(Head(200, 5)));
    EXPECT_FALSE(transfer.Body("12345", 5)) << "no byte after the sink failed";
    EXPECT_THROW(transfer.Result({HttpFault::Halted}), std::runtime_error);
}

// The silence counts from the request's start; the low speed is judged over the body only. The
// clock is the test's: each instant is chosen on the far side of the limit it shows.
TEST(HttpCore, TimeLimits) {
    using std::chrono::seconds;
    const platform::HttpLimits limits;  // 30 s of silence, 1024 bytes a second over 60 s
    platform::HttpRequest request;
    request.Url = Url;
    const std::atomic<bool> aborted{false};
    {
        SCOPED_TRACE("a server that says nothing");
        RecordingSink sink;
        // The clock is read before the transfer is built, so 29 s after it lies within the 30 s of
        // silence counted from the start and 31 s lies past it.
        const auto before = platform::HttpTransfer::Clock::now();
        platform::HttpTransfer transfer(request, sink, limits, aborted, "agent");
        EXPECT_EQ(transfer.Check(before + seconds(29)), "");
        EXPECT_EQ(transfer.Check(before + seconds(31)), "Nothing received for 30 s");
        // No head arrived, so the silence ends the request NotOpened with TimedOut set, and the
        // text from Check becomes its error.
        const HttpResult result = transfer.Result({HttpFault::Halted});
        EXPECT_EQ(result.Outcome, HttpOutcome::NotOpened);
        EXPECT_EQ(result.Error, "Nothing received for 30 s: " + Url);
        EXPECT_TRUE(result.TimedOut);
    }
    {
        SCOPED_TRACE("headers that keep the silence away");
        RecordingSink sink;
        const auto before = platform::HttpTransfer::Clock::now();
        platform::HttpTransfer transfer(request, sink, limits, aborted, "agent");
        // Header bytes were received, and neither 20 s nor 49 s after the start trips a limit: the
        // silence rule does not fire past 30 s, and the speed rule waits for a body.
        transfer.Received(200);
        EXPECT_EQ(transfer.Check(before + seconds(20)), "");
        EXPECT_EQ(transfer.Check(before + seconds(49)), "");
    }
    {
        SCOPED_TRACE("a body too slow");
        RecordingSink sink;
        platform::HttpTransfer transfer(request, sink, limits, aborted, "agent");
        ASSERT_TRUE(transfer.Answer(Head(200, 1000000)));
        // The speed window starts with the body, so begun is read after Answer, and 61 s after it
        // lies past the 60 s window.
        const auto begun = platform::HttpTransfer::Clock::now();
        const std::string trickle(1000, 't');
        // 1000 bytes over 60 s is far below the 61440 bytes that 1024 bytes a second would bring.
        ASSERT_TRUE(transfer.Body(trickle.data(), trickle.size()));
        EXPECT_EQ(transfer.Check(begun + seconds(61)), "Slower than 1024 bytes per second for 60 s");
        const HttpResult result = transfer.Result({HttpFault::Halted});
        // A head was taken, so the slow body ends CutShort, counted as a timeout and not as a
        // broken connection.
        EXPECT_EQ(result.Outcome, HttpOutcome::CutShort);
        EXPECT_TRUE(result.TimedOut);
        EXPECT_FALSE(result.Broken);
    }
    {
        SCOPED_TRACE("a body fast enough");
        RecordingSink sink;
        platform::HttpTransfer transfer(request, sink, limits, aborted, "agent");
        ASSERT_TRUE(transfer.Answer(Head(200, 1000000)));
        const auto begun = platform::HttpTransfer::Clock::now();
        // 70000 bytes exceed the 61440 bytes needed in 60 s, so Check reports no limit.
        const std::string bytes(70000, 'f');
        ASSERT_TRUE(transfer.Body(bytes.data(), bytes.size()));
        EXPECT_EQ(transfer.Check(begun + seconds(61)), "");
    }
    {
        SCOPED_TRACE("a stop");
        RecordingSink sink;
        // The abort flag is set from the start: Check reports Stopped, Answer refuses the head
        // without calling BeginAnswer, and the error reads Stopped with the URL while TimedOut
        // stays false.
        const std::atomic<bool> stopped{true};
        platform::HttpTransfer transfer(request, sink, limits, stopped, "agent");
        EXPECT_EQ(transfer.Check(), "Stopped");
        EXPECT_FALSE(transfer.Answer(Head(200, 5)));
        EXPECT_EQ(sink.begun, 0);
        const HttpResult result = transfer.Result({HttpFault::Halted});
        EXPECT_EQ(result.Error, "Stopped: " + Url);
        EXPECT_FALSE(result.TimedOut);
    }
}
