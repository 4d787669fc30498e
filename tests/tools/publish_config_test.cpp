/*
 * Tests the publish configuration reader. ParsePublishConfig turns INI text into a PublishConfig;
 * the second argument is the name put in front of every error. Any line it cannot use makes it
 * throw ConfigError, whose message reads "name:line: reason" with lines counted from 1.
 * ReadPublishConfig reads the text from a file and reports a file it cannot read under its path.
 */
#include "tools/publish/site/PublishConfig.h"

#include <gtest/gtest.h>

using publish::ConfigError;
using publish::ParsePublishConfig;

namespace {

// The text mixes ';' and '#' comment lines, a blank line, CRLF endings, a section written "[List]"
// where errors name "[list]", a key written "revision", and Host fields split by spaces or by a
// tab: all of it is accepted.
TEST(PublishConfigTest, ReadsEveryKey) {
    const publish::PublishConfig config = ParsePublishConfig(
        "; the test server\r\n"
        "[List]\r\n"
        "revision = 12\r\n"
        "ModHosts=1\r\n"
        "Host = 10.0.0.5   login.example.invalid\r\n"
        "Host = 10.0.0.6\tgame.example.invalid\r\n"
        "Self = Torvane.exe\r\n"
        "Prune = 1\r\n"
        "\r\n"
        "[files]\r\n"
        "# game program and its settings\r\n"
        "Critical = system/l2.exe\r\n"
        "Critical = system/*.ini\r\n"
        "Exclude = *.log\r\n",
        "publish.ini");
    // Revision is tested for presence before it is dereferenced, so a missing value fails here
    // instead of reading an empty one.
    ASSERT_TRUE(config.Revision);
    EXPECT_EQ(*config.Revision, 12);
    EXPECT_EQ(config.ModHosts, 1);
    // ASSERT, not EXPECT, so the indexing of Hosts[1] below never runs past a shorter vector.
    ASSERT_EQ(config.Hosts.size(), 2u);
    EXPECT_EQ(config.Hosts[0].Ip, "10.0.0.5");
    EXPECT_EQ(config.Hosts[0].Host, "login.example.invalid");
    EXPECT_EQ(config.Hosts[1].Host, "game.example.invalid");
    EXPECT_EQ(config.Self, "Torvane.exe");
    EXPECT_TRUE(config.Prune);
    // Critical keeps its patterns in file order and as written, wildcards included.
    EXPECT_EQ(config.Critical, (std::vector<std::string>{"system/l2.exe", "system/*.ini"}));
    EXPECT_EQ(config.Exclude, (std::vector<std::string>{"*.log"}));
}

// With no section and no key there is nothing to refuse, so every field keeps its default.
TEST(PublishConfigTest, EmptyTextGivesTheDefaults) {
    const publish::PublishConfig config = ParsePublishConfig("", "publish.ini");
    EXPECT_FALSE(config.Revision);
    EXPECT_EQ(config.ModHosts, 0);
    EXPECT_TRUE(config.Hosts.empty());
    EXPECT_EQ(config.Self, "");
    EXPECT_FALSE(config.Prune);
    EXPECT_TRUE(config.Critical.empty());
}

TEST(PublishConfigTest, RefusesWhatItCannotUseNamingTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"Self = a.exe", "p.ini:1: \"Self\" comes before any section"},
        {"[list]\nRevision = x", "p.ini:2: Revision needs a whole number, not \"x\""},
        {"[list]\nRevision = 3000000000", "p.ini:2: Revision is too large: 3000000000"},
        {"[list]\nRevision = 1\nRevision = 2", "p.ini:3: Revision is given twice"},
        {"[list]\nModHosts = 2", "p.ini:2: ModHosts must be 0 or 1, not \"2\""},
        {"[list]\nPrune = yes", "p.ini:2: Prune must be 0 or 1, not \"yes\""},
        {"[list]\nPrune = 0\nprune = 1", "p.ini:3: prune is given twice"},
        {"[files]\nPrune = 1", "p.ini:2: unknown key \"Prune\" in [files]"},
        {"[list]\nHost = 10.0.0.1", "p.ini:2: Host needs an address and a host name: \"10.0.0.1\""},
        {"[list]\nHost = 10.0.0.1 a b", "p.ini:2: Host takes one address and one host name: \"10.0.0.1 a b\""},
        {"[list]\nHost = 10.0.0.1 a|b", "p.ini:2: the host name \"a|b\" may hold no \"|\" and no control characters"},
        {"[list]\nSelf = bin/Torvane.exe",
         "p.ini:2: Self \"bin/Torvane.exe\" must be a bare file name in the client's top folder, without folders"},
        {"[list]\nSelf = a&b.exe", "p.ini:2: Self \"a&b.exe\" may not hold '&', which the launcher's update batch file cannot carry"},
        {"[list]\nSelf = nul.exe", "p.ini:2: Self \"nul.exe\" is a Windows device name"},
        {"[list]\nSelf =", "p.ini:2: Self \"\" is empty"},
        {"[files]\nCritical =", "p.ini:2: Critical needs a pattern"},
        {"[files]\nColour = red", "p.ini:2: unknown key \"Colour\" in [files]"},
        {"[other]", "p.ini:1: unknown section [other] (known: [list], [files])"},
        {"[list", "p.ini:1: a section line must end with \"]\""},
        {"[list]\njust words", "p.ini:2: expected key = value"},
    };
    // An accepted case is a failure. A ConfigError with other text fails the comparison, and any
    // other exception type escapes and fails the whole test.
    for (const auto& [text, message] : cases) {
        try {
            ParsePublishConfig(text, "p.ini");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ConfigError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// The path given is repeated unchanged as the prefix of the message.
TEST(PublishConfigTest, MissingFileIsAnError) {
    try {
        publish::ReadPublishConfig("/nonexistent/publish.ini");
        ADD_FAILURE();
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/publish.ini: cannot read the configuration file");
    }
}

}  // namespace
