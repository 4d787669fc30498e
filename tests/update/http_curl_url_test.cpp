// List paths with bytes libcurl does not take as they are (a blank, a control byte, bytes of
// 0x80 and above) still reach the server as the same path.
#include <gtest/gtest.h>

#include <string>

#include "platform/Http.h"
#include "tests/support/HttpServer.h"

using testing_support::HttpServer;

namespace {
struct StringSink : platform::HttpSink {
    void BeginAnswer(const platform::HttpAnswer&) override {}
    void Write(const void* data, size_t count) override { body.append(static_cast<const char*>(data), count); }
    std::string body;
};
}  // namespace

TEST(HttpCurlUrl, BytesAUrlCannotHoldReachTheServerAsTheyWere) {
    const std::string paths[] = {"/maps/new world.unr.bz2", "/caf\xE9/\xC3\xA4.bz2", "/tab\there.bz2", "/100%25.bz2"};
    const std::string served[] = {"/maps/new world.unr.bz2", "/caf\xE9/\xC3\xA4.bz2", "/tab\there.bz2", "/100%.bz2"};
    HttpServer server;
    for (size_t i = 0; i < 4; ++i) {
        server.Serve(served[i], "body " + std::to_string(i));
        StringSink sink;
        const platform::HttpResult result = platform::HttpGet(server.BaseUrl() + paths[i].substr(1), sink);
        EXPECT_TRUE(result.Ok) << paths[i] << ": " << result.Error;
        EXPECT_EQ(sink.body, "body " + std::to_string(i)) << paths[i];
        EXPECT_EQ(server.Requests(served[i]), 1) << paths[i];
    }
}
