// The HTTP transfer and its sink, against the loopback server.
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/HttpServer.h"

using testing_support::HttpServer;

namespace {

struct StringSink : platform::HttpSink {
    void Begin(int64_t expectedSize) override {
        ++begun;
        expected = expectedSize;
    }
    void Write(const void* data, size_t count) override {
        if (begun != 1)
            throw std::logic_error("bytes before Begin");
        body.append(static_cast<const char*>(data), count);
        if (failAfter > 0 && body.size() >= failAfter)
            throw std::runtime_error("disk full");
    }
    int begun = 0;
    int64_t expected = -2;
    std::string body;
    size_t failAfter = 0;
};

}  // namespace

TEST(HttpGet, AcceptedAnswersReachTheSinkWhole) {
    HttpServer server;
    server.Serve("/list", "0123456789");
    StringSink sink;
    const platform::HttpResult result = platform::HttpGet(server.BaseUrl() + "list", sink);
    EXPECT_TRUE(result.Ok) << result.Error;
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.expected, 10);
    EXPECT_EQ(sink.body, "0123456789");
}

TEST(HttpGet, FailuresNameTheUrlAndNeverBeginTheSinkForAnErrorAnswer) {
    HttpServer server;
    server.Serve("/empty-404", "", 404);
    struct Case {
        const char* name;
        std::string url;
        int status;
        std::string errorStart;  // the error then ends with ": " + url
        bool begun;
    };
    const std::string base = server.BaseUrl();
    const Case cases[] = {
        {"404", base + "_test/404", 404, "HTTP status 404", false},
        {"500", base + "_test/500", 500, "HTTP status 500", false},
        {"404 without a body", base + "empty-404", 404, "HTTP status 404", false},
        {"cut short", base + "_test/cut-short", 200, "", true},
    };
    for (const Case& c : cases) {
        StringSink sink;
        const platform::HttpResult result = platform::HttpGet(c.url, sink);
        EXPECT_FALSE(result.Ok) << c.name;
        EXPECT_EQ(result.Status, c.status) << c.name;
        EXPECT_EQ(sink.begun, c.begun ? 1 : 0) << c.name;
        if (!c.errorStart.empty()) {
            EXPECT_EQ(result.Error, c.errorStart + ": " + c.url) << c.name;
        }
        const std::string tail = ": " + c.url;
        ASSERT_GE(result.Error.size(), tail.size()) << c.name;
        EXPECT_EQ(result.Error.substr(result.Error.size() - tail.size()), tail) << c.name;
    }
}

TEST(HttpGet, ARefusedConnectionHasNoStatus) {
    const std::string url = testing_support::RefusedBaseUrl() + "files.lst.bz2";
    StringSink sink;
    const platform::HttpResult result = platform::HttpGet(url, sink);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(sink.begun, 0);
    EXPECT_NE(result.Error.find(url), std::string::npos) << result.Error;
}

TEST(HttpGet, AnErrorOfTheSinkReachesTheCaller) {
    HttpServer server;
    server.Serve("/big", std::string(1 << 20, 'b'));
    StringSink sink;
    sink.failAfter = 1;
    EXPECT_THROW(platform::HttpGet(server.BaseUrl() + "big", sink), std::runtime_error);
    EXPECT_EQ(server.Requests("/big"), 1);
}
