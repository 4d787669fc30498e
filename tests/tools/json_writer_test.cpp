// verify --json: what monitoring parses must stay JSON whatever a path or a reason holds.
#include <gtest/gtest.h>

#include "tools/publish/JsonWriter.h"

namespace {

TEST(JsonWriter, StringsAreEscaped) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"plain/path.bz2", "\"plain/path.bz2\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"system\\l2.exe", "\"system\\\\l2.exe\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"\b\f", "\"\\b\\f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 /", "\"caf\xc3\xa9 /\""},  // UTF-8 and '/' as they are
    };
    // The length constructor keeps the embedded NUL in the seventh case, so the writer must escape
    // it rather than stop there. The raw text is streamed after a failure to name the case.
    for (const auto& c : cases)
        EXPECT_EQ(publish::JsonString(c.text), c.json) << c.text;
}

TEST(JsonWriter, AnObjectWithEveryKindOfValue) {
    // Add returns the object, so calls chain, and keys come out in the order added. An empty
    // optional writes null, and AddRaw inserts already-built JSON, such as another object's
    // Text(), without escaping it again.
    publish::JsonObject failure;
    failure.Add("path", "a\"b").Add("reason", "line\nbreak");
    publish::JsonObject report;
    report.Add("revision", int64_t{6})
        .Add("signed_by", std::optional<std::string>())
        .Add("channel", std::optional<std::string>("live"))
        .Add("ok", false)
        .Add("done", true)
        .AddRaw("failures", publish::JsonArray({failure.Text()}))
        .AddRaw("none", publish::JsonArray({}));
    EXPECT_EQ(report.Text(),
              "{\"revision\":6,\"signed_by\":null,\"channel\":\"live\",\"ok\":false,\"done\":true,"
              "\"failures\":[{\"path\":\"a\\\"b\",\"reason\":\"line\\nbreak\"}],\"none\":[]}");
    EXPECT_EQ(publish::JsonObject().Text(), "{}");
}

}  // namespace
