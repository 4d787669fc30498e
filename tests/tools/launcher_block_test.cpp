// The configuration block of a launcher program, found and rewritten in the program's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "launcher/ConfigBlock.h"
#include "tests/tools/FakeLauncher.h"
#include "tools/publish/launcher/LauncherBlock.h"

using launcher_config::TConfigBlock;
using publish::LauncherChanges;
using publish::LauncherConfigError;

namespace {

// A public key that ConfigureLauncher accepts and ReadLauncherConfig returns unchanged. Dropping
// its first character in one refused case makes it fail the base64 check.
const std::string Key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";

// Block gives a configuration block holding the given host and the build's other defaults. Program
// lays the given blocks into the bytes of a fake launcher, so Program({}) holds no block and two
// blocks make a program that is refused.
TConfigBlock Block(const char* host) { return tools_testing::ConfigBlock(host); }
std::string Program(const std::vector<TConfigBlock>& blocks) { return tools_testing::FakeLauncher(blocks); }

TEST(LauncherBlockTest, ReadsTheBuiltInValues) {
    const publish::LauncherConfig config = publish::ReadLauncherConfig(Program({Block("updates.example.invalid")}), "in.exe");
    EXPECT_EQ(config.Scheme, "http");
    EXPECT_EQ(config.Host, "updates.example.invalid");
    EXPECT_EQ(config.PublicKey, "");
    EXPECT_EQ(config.ShortcutName, "Lineage II");
    // The base URL is the scheme, "://", the host and the fixed path /updater/c4/rus/.
    EXPECT_EQ(publish::LauncherBaseUrl(config), "http://updates.example.invalid/updater/c4/rus/");
}

TEST(LauncherBlockTest, RewritesOnlyTheFieldsInPlace) {
    // The built-in host is longer than the new one, so the test sees whether the tail of the old
    // host is cleared.
    const std::string program = Program({Block("a.very.long.builtin.host.example.invalid:8080")});
    LauncherChanges changes;
    changes.Host = "127.0.0.1:18437";
    changes.Scheme = "https";
    changes.PublicKey = Key;
    changes.ShortcutName = "My Server";
    const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
    // The program keeps its size: fields are overwritten where they lie, and nothing is inserted
    // or removed.
    ASSERT_EQ(configured.size(), program.size());
    const publish::LauncherConfig config = publish::ReadLauncherConfig(configured, "out.exe");
    EXPECT_EQ(config.Scheme, "https");
    EXPECT_EQ(config.Host, "127.0.0.1:18437");
    EXPECT_EQ(config.PublicKey, Key);
    EXPECT_EQ(config.ShortcutName, "My Server");

    // The rest of the old host is NUL, not left behind; nothing outside the fields changed.
    TConfigBlock expected = Block("127.0.0.1:18437");
    std::strcpy(expected.Scheme, "https");
    std::strcpy(expected.PublicKey, Key.c_str());
    std::strcpy(expected.ShortcutName, "My Server");
    // Comparing every byte with a program built from the expected block proves both the NUL tail
    // and that bytes outside the four fields are as they were.
    EXPECT_EQ(configured, Program({expected}));
}

TEST(LauncherBlockTest, ASecondConfigurationReplacesTheFirst) {
    LauncherChanges first, second;
    first.Host = "first.example.invalid";
    first.ShortcutName = "First";
    second.Host = "second.example.invalid";
    // The output of the first call is the input of the second, so ConfigureLauncher must read a
    // block it wrote itself. The second request sets only the host.
    const std::string once = publish::ConfigureLauncher(Program({Block("built.example.invalid")}), "in.exe", first);
    const publish::LauncherConfig config =
        publish::ReadLauncherConfig(publish::ConfigureLauncher(once, "once.exe", second), "twice.exe");
    EXPECT_EQ(config.Host, "second.example.invalid");
    EXPECT_EQ(config.ShortcutName, "First");  // kept: not asked to change
}

TEST(LauncherBlockTest, RefusesProgramsThatAreNotLaunchers) {
    // Each case breaks one thing, and every call asks for a valid host, so the error must come
    // from the program, not from the changes.
    TConfigBlock otherVersion = Block("h");
    // Version 3 is unknown; the error still quotes the block's own size field, 1280 here, as it
    // stands.
    otherVersion.Version = 3;
    TConfigBlock otherSize = Block("h");
    // Version 2 with size 1024 is refused though each value alone is known: only the pairs version
    // 1 with 1024 and version 2 with 1280 are taken.
    otherSize.Size = 1024;
    TConfigBlock unended = Block("h");
    // Filling the whole host field with 'x' leaves no NUL in it, which is reported as damage.
    std::memset(unended.Host, 'x', sizeof unended.Host);
    // An ELF header padded with zeros, a program that is not a Windows one.
    const std::string elf = "\x7f" "ELF" + std::string(300, '\0');
    const struct {
        std::string program;
        std::string error;
    } cases[] = {
        {elf, "in.exe is not a Windows program"},
        {Program({}), "in.exe is not a Torvane launcher: it holds no configuration block"},
        {Program({Block("a"), Block("b")}), "in.exe holds 2 configuration blocks; a launcher has one"},
        {Program({otherVersion}), "in.exe: configuration block of version 3, size 1280; this torvane-publish knows "
                                  "version 1, size 1024, and version 2, size 1280"},
        {Program({otherSize}), "in.exe: configuration block of version 2, size 1024; this torvane-publish knows "
                               "version 1, size 1024, and version 2, size 1280"},
        {Program({Block("h")}).substr(0, 0x80 + 204 + 1100), "in.exe: the configuration block is cut short"},
        {Program({unended}), "in.exe: the configuration block's host is not ended; the block is damaged"},
        {Program({Block("h")}).substr(0, 0x80 + 204 + 500), "in.exe: the configuration block is cut short"},
    };
    // A case passes only when ConfigureLauncher throws LauncherConfigError with exactly the
    // expected text; accepting the program is itself a failure.
    for (const auto& c : cases) {
        LauncherChanges changes;
        changes.Host = "127.0.0.1";
        try {
            publish::ConfigureLauncher(c.program, "in.exe", changes);
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

TEST(LauncherBlockTest, RefusesValuesThatDoNotFit) {
    const struct {
        // The four values in each case fill LauncherChanges in the order scheme, host, public key,
        // shortcut name; the other fields stay unset.
        LauncherChanges changes;
        std::string error;
    } cases[] = {
        {{std::nullopt, std::string(256, 'h'), std::nullopt, std::nullopt}, "the host is too long: 256 bytes, the launcher has room for 255"},
        {{std::nullopt, "", std::nullopt, std::nullopt}, "the host is empty"},
        {{std::nullopt, "example.com/path", std::nullopt, std::nullopt},
         "the host \"example.com/path\" may hold only letters, digits, '.', '-' and '_' (and \":port\")"},
        {{std::nullopt, "example.com:99999", std::nullopt, std::nullopt}, "the port in \"example.com:99999\" is not a number from 1 to 65535"},
        {{std::string("ftp"), "h", std::nullopt, std::nullopt}, "the scheme must be http or https, not \"ftp\""},
        {{std::nullopt, "h", std::string(128, 'k'), std::nullopt}, "the public key is too long: 128 bytes, the launcher has room for 127"},
        {{std::nullopt, "h", Key.substr(1), std::nullopt}, "the public key is not a minisign public key: the public key is not base64"},
        {{std::nullopt, "h", std::nullopt, std::string(128, 'n')}, "the shortcut name is too long: 128 bytes, the launcher has room for 127"},
        {{std::nullopt, "h", std::nullopt, std::string("a/b")},
         "the shortcut name \"a/b\" cannot be a file name (no \\ / : * ? \" < > | or control characters)"},
    };
    // Limits these cases show: a host of 255 bytes at most, and a public key and a shortcut name
    // of 127 each. A port must lie from 1 to 65535, and the scheme must be http or https.
    const std::string program = Program({Block("built.example.invalid")});
    for (const auto& c : cases) {
        try {
            publish::ConfigureLauncher(program, "in.exe", c.changes);
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

// Hosts the launcher can put into its URL, and shortcut names the desktop can hold.
TEST(LauncherBlockTest, TakesHostsAndAddressesAndRefusesTheRest) {
    const std::string program = Program({Block("built.example.invalid")});
    // Builds the one message given for every host that is neither a name nor an address, so each
    // refused case below expects the same wording.
    const auto notAName = [](const std::string& host) {
        return "the host \"" + host + "\" is neither a host name nor an address: a name is labels of letters, digits, "
               "'-' and '_' between single dots, none beginning or ending with '-'";
    };
    const struct {
        std::string host;
        std::string error;  // "" when taken
    } cases[] = {
        {"h", ""},
        {"updates.example.com", ""},
        {"my_host-1.example.com:8443", ""},
        {"127.0.0.1", ""},
        {"10.0.0.255:80", ""},
        {"[::1]", ""},
        {"[::1]:8080", ""},
        {"[2001:db8::7]", ""},
        {"[1:2:3:4:5:6:7:8]", ""},
        {"[::ffff:192.0.2.1]:443", ""},
        {"..", notAName("..")},
        {"-x", notAName("-x")},
        {"a..b", notAName("a..b")},
        {".example.com", notAName(".example.com")},
        {"example.com.", notAName("example.com.")},
        {"x-.example.com", notAName("x-.example.com")},
        {std::string(64, 'a') + ".com", notAName(std::string(64, 'a') + ".com")},
        {"1.2.3", notAName("1.2.3")},
        {"1.2.3.256", notAName("1.2.3.256")},
        {":80", "the host is empty"},
        {"::1", "the host \"::1\" holds more than one colon; an IPv6 address goes in brackets"},
        {"h:", "the port in \"h:\" is not a number from 1 to 65535"},
        {"h:0", "the port in \"h:0\" is not a number from 1 to 65535"},
        {"[::1", "the host \"[::1\" is not an IPv6 address in brackets"},
        {"[example.com]", "the host \"[example.com]\" is not an IPv6 address in brackets"},
        {"[1::2::3]", "the host \"[1::2::3]\" is not an IPv6 address in brackets"},
        {"[1:2:3:4:5:6:7]", "the host \"[1:2:3:4:5:6:7]\" is not an IPv6 address in brackets"},
        {"[12345::1]", "the host \"[12345::1]\" is not an IPv6 address in brackets"},
        {"[::1]x", "the host \"[::1]x\" holds something after its address that is not \":port\""},
        {"[::1]:99999", "the port in \"[::1]:99999\" is not a number from 1 to 65535"},
        {"a b", "the host \"a b\" may hold only letters, digits, '.', '-' and '_' (and \":port\")"},
        {"http://updates.example.com",
         "give a host, not a URL: --host updates.example.com --scheme http instead of \"http://updates.example.com\""},
        {"https://h:8443/updater/c4/rus/",
         "give a host, not a URL: --host h:8443 --scheme https instead of \"https://h:8443/updater/c4/rus/\""},
    };
    for (const auto& c : cases) {
        LauncherChanges changes;
        changes.Host = c.host;
        try {
            // A taken host must read back exactly as given, brackets and port included. Given a
            // URL, the message splits it into --host and --scheme and drops the path.
            const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
            EXPECT_EQ(c.error, "") << c.host << " was taken";
            EXPECT_EQ(publish::ReadLauncherConfig(configured, "out.exe").Host, c.host);
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error) << c.host;
        }
    }
}

// The build's placeholder and every other name of the reserved .invalid domain update from nowhere.
TEST(LauncherBlockTest, TellsThePlaceholderHostFromRealOnes) {
    // Matching ignores case and any port, and the last label must be "invalid". So
    // "invalid.example.com" and "notinvalid" count as real hosts, and the empty string is not a
    // placeholder.
    const struct {
        const char* host;
        bool placeholder;
    } cases[] = {
        {"updates.example.invalid", true},
        {"Updates.Example.INVALID:8080", true},
        {"invalid", true},
        {"updates.example.com", false},
        {"invalid.example.com", false},
        {"notinvalid", false},
        {"127.0.0.1:80", false},
        {"[::1]:8080", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(publish::IsPlaceholderHost(c.host), c.placeholder) << c.host;
}

TEST(LauncherBlockTest, RefusesShortcutNamesTheNamesRuleRefuses) {
    const std::string program = Program({Block("built.example.invalid")});
    // Windows device names are refused whatever their case and even with an extension, as
    // "Lpt9.game" shows. ".." falls under the rule on a trailing dot.
    const struct {
        std::string name;
        std::string error;  // "" when taken
    } cases[] = {
        {"Lineage II", ""},
        {"My Server (test)", ""},
        {"CON", "the shortcut name \"CON\" cannot be a file name: it uses \"CON\", a Windows device name"},
        {"nul", "the shortcut name \"nul\" cannot be a file name: it uses \"nul\", a Windows device name"},
        {"COM1", "the shortcut name \"COM1\" cannot be a file name: it uses \"COM1\", a Windows device name"},
        {"Lpt9.game", "the shortcut name \"Lpt9.game\" cannot be a file name: it uses \"Lpt9.game\", a Windows device name"},
        {"..", "the shortcut name \"..\" cannot begin with a blank or end with a blank or a dot"},
    };
    for (const auto& c : cases) {
        LauncherChanges changes;
        changes.ShortcutName = c.name;
        try {
            const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
            EXPECT_EQ(c.error, "") << c.name << " was taken";
            EXPECT_EQ(publish::ReadLauncherConfig(configured, "out.exe").ShortcutName, c.name);
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error) << c.name;
        }
    }
}

}  // namespace

// Mirrors lie where older launchers hold zeros: such a block has none. Given, they replace the
// ones the program holds, each checked like the host; left out, they stay.
TEST(LauncherBlockTest, MirrorsAreWrittenReadAndCheckedLikeTheHost) {
    const std::string program = Program({Block("updates.example.invalid")});
    EXPECT_EQ(publish::ReadLauncherConfig(program, "in.exe").Mirrors, std::vector<std::string>());

    LauncherChanges changes;
    // A name, an IPv4 address with port and a bracketed IPv6 address with port, each passed
    // through the host's checks.
    changes.Mirrors = std::vector<std::string>{"mirror1.example.invalid", "127.0.0.1:8080", "[::1]:81"};
    const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
    ASSERT_EQ(configured.size(), program.size());
    const publish::LauncherConfig config = publish::ReadLauncherConfig(configured, "out.exe");
    EXPECT_EQ(config.Mirrors, *changes.Mirrors);
    // Asking only for mirrors leaves the host as it was.
    EXPECT_EQ(config.Host, "updates.example.invalid");
    // Each mirror URL is built like the base URL, with the block's scheme (http here) and the
    // fixed path.
    EXPECT_EQ(publish::LauncherMirrorUrls(config),
              (std::vector<std::string>{"http://mirror1.example.invalid/updater/c4/rus/",
                                        "http://127.0.0.1:8080/updater/c4/rus/", "http://[::1]:81/updater/c4/rus/"}));
    TConfigBlock expected = Block("updates.example.invalid");
    // The block holds the mirrors as one string, joined by single spaces in the order given.
    std::strcpy(expected.Mirrors, "mirror1.example.invalid 127.0.0.1:8080 [::1]:81");
    EXPECT_EQ(configured, Program({expected}));

    // Changing only the host leaves the stored mirrors in place.
    LauncherChanges hostOnly;
    hostOnly.Host = "other.example.invalid";
    EXPECT_EQ(publish::ReadLauncherConfig(publish::ConfigureLauncher(configured, "out.exe", hostOnly), "again.exe").Mirrors,
              *changes.Mirrors);

    // One bad entry refuses the whole list, and each error from the host's checks is prefixed with
    // "mirror: ".
    const struct {
        std::vector<std::string> mirrors;
        std::string error;
    } refused[] = {
        {{"ok.example.invalid", "example.com/path"},
         "mirror: the host \"example.com/path\" may hold only letters, digits, '.', '-' and '_' (and \":port\")"},
        {{""}, "mirror: the host is empty"},
        {{"a b"}, "mirror: the host \"a b\" may hold only letters, digits, '.', '-' and '_' (and \":port\")"},
        {std::vector<std::string>(9, "m.example.invalid"), "9 mirrors; the launcher carries up to 8"},
        {std::vector<std::string>(8, std::string(60, 'm')),
         "the list of mirrors is too long: 487 bytes, the launcher has room for 447"},
    };
    // Eight mirrors of 60 bytes take 8 × 60 = 480 bytes plus 7 separating spaces, 487 in all, over
    // the 447 the field has room for.
    for (const auto& c : refused) {
        LauncherChanges bad;
        bad.Mirrors = c.mirrors;
        try {
            publish::ConfigureLauncher(program, "in.exe", bad);
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

namespace {

// The channel and the flags of a version 2 block: written, read back and checked; a version 1
// launcher (built before them) is read and rewritten as it was, and refuses what it cannot hold.
TEST(LauncherBlockTest, TheChannelAndTheNewsFlagRoundTrip) {
    const std::string program = Program({Block("built.example.invalid")});
    const publish::LauncherConfig built = publish::ReadLauncherConfig(program, "in.exe");
    EXPECT_EQ(built.Channel, "live");
    EXPECT_FALSE(built.NewsScripts);
    EXPECT_EQ(built.BlockVersion, 2u);

    // Channel names may hold '-' and '_'; NewsScripts sets launcher_config::NewsScriptsFlag in the
    // block's flags.
    LauncherChanges changes;
    changes.Host = "127.0.0.1";
    changes.Channel = "staging-2_b";
    changes.NewsScripts = true;
    const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
    ASSERT_EQ(configured.size(), program.size());
    const publish::LauncherConfig config = publish::ReadLauncherConfig(configured, "out.exe");
    EXPECT_EQ(config.Channel, "staging-2_b");
    EXPECT_TRUE(config.NewsScripts);
    TConfigBlock expected = Block("127.0.0.1");
    std::strcpy(expected.Channel, "staging-2_b");
    expected.Flags = launcher_config::NewsScriptsFlag;
    EXPECT_EQ(configured, Program({expected}));

    // Only what is asked changes; the longer channel leaves nothing behind.
    LauncherChanges back;
    back.NewsScripts = false;
    back.Channel = "qa";
    const std::string again = publish::ConfigureLauncher(configured, "out.exe", back);
    // The expected block still holds "staging-2_b". Clearing the field first matches the writer,
    // which leaves zeros after "qa" rather than the old tail.
    std::memset(expected.Channel, 0, sizeof expected.Channel);
    std::strcpy(expected.Channel, "qa");
    expected.Flags = 0;
    EXPECT_EQ(again, Program({expected}));
    const publish::LauncherConfig kept = publish::ReadLauncherConfig(again, "again.exe");
    EXPECT_EQ(kept.Host, "127.0.0.1");
    EXPECT_EQ(kept.Channel, "qa");
    EXPECT_FALSE(kept.NewsScripts);

    // A 32-character channel fits, as a list's comment allows it.
    LauncherChanges longest;
    // 32 characters is the upper bound; 33 is refused in the next test.
    longest.Channel = std::string(32, 'c');
    EXPECT_EQ(publish::ReadLauncherConfig(publish::ConfigureLauncher(program, "in.exe", longest), "o").Channel,
              std::string(32, 'c'));
}

TEST(LauncherBlockTest, AVersionOneLauncherStillReadsAndIsRewrittenWithinItsBlock) {
    // FakeLauncherOf takes blocks as raw bytes, so a block of the version 1 size can be laid in.
    const std::string program = tools_testing::FakeLauncherOf({tools_testing::ConfigBlockV1("built.example.invalid")});
    const publish::LauncherConfig config = publish::ReadLauncherConfig(program, "old.exe");
    EXPECT_EQ(config.BlockVersion, 1u);
    EXPECT_EQ(config.Host, "built.example.invalid");
    // A version 1 block has no channel or flags; they read as "live" and off.
    EXPECT_EQ(config.Channel, "live");
    EXPECT_FALSE(config.NewsScripts);

    // What a version 1 launcher does anyway may be asked for; nothing past its block moves.
    LauncherChanges changes;
    changes.Host = "127.0.0.1:8080";
    changes.Mirrors = std::vector<std::string>{"mirror.example.com"};
    // Asking for "live" and no news scripts is allowed on version 1, because it matches what such
    // a launcher does anyway.
    changes.Channel = "live";
    changes.NewsScripts = false;
    const std::string configured = publish::ConfigureLauncher(program, "old.exe", changes);
    // The expected bytes are a version 2 block cut to the version 1 size, with version and size
    // set to version 1's. Every byte after the old block must therefore stay as FakeLauncherOf
    // laid it.
    TConfigBlock expected = Block("127.0.0.1:8080");
    std::strcpy(expected.Mirrors, "mirror.example.com");
    expected.Version = launcher_config::BlockVersion1;
    expected.Size = launcher_config::BlockSizeV1;
    EXPECT_EQ(configured, tools_testing::FakeLauncherOf({std::string(reinterpret_cast<const char*>(&expected),
                                                                     launcher_config::BlockSizeV1)}));
    EXPECT_EQ(publish::ReadLauncherConfig(configured, "new.exe").Mirrors,
              std::vector<std::string>{"mirror.example.com"});
}

TEST(LauncherBlockTest, RefusesChannelsAndFlagsThatDoNotFitOrAreInvalid) {
    // Both a version 2 and a version 1 program, since the same request can be taken by one and
    // refused by the other.
    const std::string v2 = Program({Block("built.example.invalid")});
    const std::string v1 = tools_testing::FakeLauncherOf({tools_testing::ConfigBlockV1("built.example.invalid")});
    const std::string rebuild =
        "old.exe has a configuration block of version 1, built before launchers carried a channel and the news "
        "page's flags: it takes only \"live\" lists and runs no scripts on its news page. Rebuild the launcher "
        "from a current source to change that";
    const struct {
        const char* name;
        const std::string* program;
        std::optional<std::string> channel;
        std::optional<bool> newsScripts;
        std::string error;
    } cases[] = {
        {"33 characters", &v2, std::string(33, 'c'), std::nullopt,
         "the channel \"" + std::string(33, 'c') + "\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
        {"empty", &v2, std::string(), std::nullopt,
         "the channel \"\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
        {"a blank", &v2, std::string("my channel"), std::nullopt,
         "the channel \"my channel\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
        {"a dot", &v2, std::string("a.b"), std::nullopt,
         "the channel \"a.b\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
        {"a channel on version 1", &v1, std::string("staging"), std::nullopt, rebuild},
        {"news scripts on version 1", &v1, std::nullopt, true, rebuild},
        {"no channel name on version 1 either", &v1, std::string("a b"), std::nullopt,
         "the channel \"a b\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
    };
    // The name check runs before the version check: "a b" on version 1 reports the bad name, not
    // the rebuild message. SCOPED_TRACE labels any failure with the case's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherChanges changes;
        changes.Channel = c.channel;
        changes.NewsScripts = c.newsScripts;
        try {
            publish::ConfigureLauncher(*c.program, "old.exe", changes);
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

TEST(LauncherBlockTest, ADamagedChannelOrFlagsFieldIsRefused) {
    // Each block is damaged in one field and is refused when only read, with no change asked for.
    TConfigBlock unended = Block("h");
    std::memset(unended.Channel, 'c', sizeof unended.Channel);
    TConfigBlock badName = Block("h");
    std::strcpy(badName.Channel, "a/b");
    TConfigBlock unknownFlag = Block("h");
    // A flags value holding a bit the reader does not accept as known.
    unknownFlag.Flags = 2;
    const struct {
        const char* name;
        TConfigBlock block;
        std::string error;
    } cases[] = {
        {"an unended channel", unended, "in.exe: the configuration block's channel is not ended; the block is damaged"},
        {"no channel name", badName, "in.exe: the configuration block's channel is no channel name; the block is damaged"},
        {"an unknown flag", unknownFlag,
         "in.exe: the configuration block's flags hold bits this torvane-publish does not know; the block is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            publish::ReadLauncherConfig(Program({c.block}), "in.exe");
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const LauncherConfigError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

}  // namespace
