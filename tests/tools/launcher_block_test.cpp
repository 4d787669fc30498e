// The configuration block of a launcher program, found and rewritten in the program's bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/ConfigBlock.h"
#include "tests/tools/FakeLauncher.h"
#include "tools/publish/LauncherBlock.h"

using launcher_config::TConfigBlock;
using publish::LauncherChanges;
using publish::LauncherConfigError;

namespace {

const std::string Key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";

TConfigBlock Block(const char* host) { return tools_testing::ConfigBlock(host); }
std::string Program(const std::vector<TConfigBlock>& blocks) { return tools_testing::FakeLauncher(blocks); }

TEST(LauncherBlockTest, ReadsTheBuiltInValues) {
    const publish::LauncherConfig config = publish::ReadLauncherConfig(Program({Block("updates.example.invalid")}), "in.exe");
    EXPECT_EQ(config.Scheme, "http");
    EXPECT_EQ(config.Host, "updates.example.invalid");
    EXPECT_EQ(config.PublicKey, "");
    EXPECT_EQ(config.ShortcutName, "Lineage II");
    EXPECT_EQ(publish::LauncherBaseUrl(config), "http://updates.example.invalid/updater/c4/rus/");
}

TEST(LauncherBlockTest, RewritesOnlyTheFieldsInPlace) {
    const std::string program = Program({Block("a.very.long.builtin.host.example.invalid:8080")});
    LauncherChanges changes;
    changes.Host = "127.0.0.1:18437";
    changes.Scheme = "https";
    changes.PublicKey = Key;
    changes.ShortcutName = "My Server";
    const std::string configured = publish::ConfigureLauncher(program, "in.exe", changes);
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
    EXPECT_EQ(configured, Program({expected}));
}

TEST(LauncherBlockTest, ASecondConfigurationReplacesTheFirst) {
    LauncherChanges first, second;
    first.Host = "first.example.invalid";
    first.ShortcutName = "First";
    second.Host = "second.example.invalid";
    const std::string once = publish::ConfigureLauncher(Program({Block("built.example.invalid")}), "in.exe", first);
    const publish::LauncherConfig config =
        publish::ReadLauncherConfig(publish::ConfigureLauncher(once, "once.exe", second), "twice.exe");
    EXPECT_EQ(config.Host, "second.example.invalid");
    EXPECT_EQ(config.ShortcutName, "First");  // kept: not asked to change
}

TEST(LauncherBlockTest, RefusesProgramsThatAreNotLaunchers) {
    TConfigBlock otherVersion = Block("h");
    otherVersion.Version = 2;
    TConfigBlock unended = Block("h");
    std::memset(unended.Host, 'x', sizeof unended.Host);
    const std::string elf = "\x7f" "ELF" + std::string(300, '\0');
    const struct {
        std::string program;
        std::string error;
    } cases[] = {
        {elf, "in.exe is not a Windows program"},
        {Program({}), "in.exe is not a Torvane launcher: it holds no configuration block"},
        {Program({Block("a"), Block("b")}), "in.exe holds 2 configuration blocks; a launcher has one"},
        {Program({otherVersion}), "in.exe: configuration block of version 2, size 1024; this torvane-publish knows version 1, size 1024"},
        {Program({unended}), "in.exe: the configuration block's host is not ended; the block is damaged"},
        {Program({Block("h")}).substr(0, 0x80 + 204 + 500), "in.exe: the configuration block is cut short"},
    };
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

}  // namespace
