/*
 * Tests the command-line helpers. ParseArgs splits an argument list into named values, bare flags
 * and positionals against a spec table, and throws UsageError with a message naming the offending
 * option. ParseCount reads a bounded decimal count and gives one fixed range message for any bad
 * text. VersionLine and AsksForVersion cover the version request. Both ParseArgs tests read the
 * shared Specs table.
 */
#include "tools/common/CommandLine.h"

#include <gtest/gtest.h>

using tools::OptionSpec;
using tools::ParseArgs;
using tools::UsageError;

namespace {

// Each spec pairs an option name with whether it takes a value: url and revision need one, and
// full is a bare flag.
const std::vector<OptionSpec> Specs = {{"url", true}, {"full", false}, {"revision", true}};

TEST(ParseArgsTest, TakesValuesFlagsAndPositionals) {
    // Both the "--name value" and "--name=value" forms are used; after "--" nothing is read as an
    // option, so "--y" joins "x" among the positionals.
    const tools::ParsedArgs args = ParseArgs({"--url", "http://a/", "--full", "x", "--revision=7", "--", "--y"}, Specs);
    EXPECT_EQ(args.Value("url"), "http://a/");
    EXPECT_EQ(args.Value("revision"), "7");
    EXPECT_TRUE(args.Has("full"));
    EXPECT_FALSE(args.Has("backup"));
    // Value with a second argument returns that default for an option that was not given.
    EXPECT_EQ(args.Value("missing", "fallback"), "fallback");
    EXPECT_EQ(args.Positionals, (std::vector<std::string>{"x", "--y"}));
}

TEST(ParseArgsTest, RefusesBadUsageWithItsMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row holds the exact what() text. Repeating an option is refused even when its two uses
    // mix the = form and the separate form.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--url"}, "--url needs a value"},
        {{"--full=1"}, "--full takes no value"},
        {{"--full", "--full"}, "--full given twice"},
        {{"--url=a", "--url", "b"}, "--url given twice"},
    };
    for (const Case& c : cases) {
        try {
            ParseArgs(c.args, Specs);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ParseCountTest, AcceptsDecimalWithinRangeOnly) {
    EXPECT_EQ(tools::ParseCount("0", "revision", 10), 0);
    EXPECT_EQ(tools::ParseCount("10", "revision", 10), 10);
    // Empty text, a sign, leading or trailing junk, one past the maximum and a number too big for
    // 64 bits all get the same message.
    for (const char* bad : {"", "11", "-1", "+1", "1x", " 1", "99999999999999999999"}) {
        try {
            tools::ParseCount(bad, "revision", 10);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("--revision needs a whole number from 0 to 10, not \"") + bad + "\"");
        }
    }
}

TEST(ParseCountTest, OneRangeForEveryBadValue) {
    // The four-argument form also sets a lower bound, so 0 and 20 fall just outside 1 to 19.
    EXPECT_EQ(tools::ParseCount("1", "pack-level", 1, 19), 1);
    EXPECT_EQ(tools::ParseCount("19", "pack-level", 1, 19), 19);
    for (const char* bad : {"0", "20", "x", "", "-1", "99999999999999999999"}) {
        try {
            tools::ParseCount(bad, "pack-level", 1, 19);
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("--pack-level needs a whole number from 1 to 19, not \"") + bad + "\"");
        }
    }
}

TEST(VersionTest, TheProjectsVersionAfterTheProgramsName) {
    EXPECT_EQ(tools::VersionLine("torvane-update"), "torvane-update " TORVANE_VERSION);
    EXPECT_NE(std::string(TORVANE_VERSION).find('.'), std::string::npos);
    // --version counts anywhere before "--", even after other options or a subcommand word, but
    // only as an exact match.
    const struct {
        std::vector<std::string> args;
        bool asks;
    } cases[] = {
        {{"--version"}, true},
        {{"--url", "http://a/", "--version"}, true},
        {{"verify", "--version"}, true},
        {{}, false},
        {{"--", "--version"}, false},
        {{"--versions"}, false},
        {{"version"}, false},
    };
    // The last argument is streamed so that failing rows can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(tools::AsksForVersion(c.args), c.asks) << (c.args.empty() ? "" : c.args.back());
}

}  // namespace
