// The built publisher's --prune: the list says "Prune|1" in [settings], as Prune = 1 in the
// configuration does; without either the list is what it always was.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/ChildProcess.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Returns the list up to, but not including, "[/settings]\r\n". It starts with "[settings]\r\n",
// as the second test checks.
std::string Settings(const std::string& list) { return list.substr(0, list.find("[/settings]\r\n")); }

TEST(PublishPrune, WritesPruneOnlyWhenAskedFor) {
    TempDir work;
    work.Write("client/system/l2.exe", "MZ game program");
    work.Write("client/readme.txt", "hello");
    // LF-only lines are accepted here, unlike the CRLF of the list.
    work.Write("prune.ini", "[list]\nPrune = 1\n");
    work.Write("plain.ini", "[list]\nPrune = 0\n");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* settings;  // the list's [settings] section, then [/settings]
    };
    // Prune|1 follows Packs|1, or follows ModHosts|0 when --no-packs drops the Packs line. --prune
    // wins over Prune = 0, and Prune = 0 writes nothing, as no option does.
    const Case cases[] = {
        {"neither", {}, "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\n"},
        {"--prune", {"--prune"}, "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\nPrune|1\r\n"},
        {"Prune = 1", {"--config", work / "prune.ini"}, "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\nPrune|1\r\n"},
        {"Prune = 0", {"--config", work / "plain.ini"}, "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\n"},
        {"--prune over Prune = 0", {"--prune", "--config", work / "plain.ini"},
         "[settings]\r\nRev|1\r\nModHosts|0\r\nPacks|1\r\nPrune|1\r\n"},
        {"--prune without packs", {"--prune", "--no-packs"}, "[settings]\r\nRev|1\r\nModHosts|0\r\nPrune|1\r\n"},
    };
    std::string plainList;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so every list is a first publish with Rev|1.
        const std::string out = work / (std::string("out-") + std::to_string(&c - cases));
        std::vector<std::string> args = c.options;
        args.push_back(work / "client");
        args.push_back(out);
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        const std::string list = tools_testing::BunzipFile(out + "/files.lst.bz2");
        EXPECT_EQ(Settings(list), c.settings);
        // Past the settings the lists are the same, whichever way pruning was asked for.
        if (plainList.empty())
            plainList = list;
        // Compares everything from "[/settings]" on, so only the settings lines may differ between
        // cases.
        EXPECT_EQ(list.substr(list.find("[/settings]")), plainList.substr(plainList.find("[/settings]")));
    }
}

// Asking for pruning changes the list: its revision goes up, and again when it is no longer
// asked for; a publish that changes nothing keeps the list's very bytes.
TEST(PublishPrune, TurningItOnOrOffIsAChangeOfTheList) {
    // All five publishes go into one folder, so each sees the list the one before wrote.
    TempDir work;
    work.Write("client/a.txt", "a");
    const std::string out = work / "out";
    const std::string listPath = out + "/files.lst.bz2";
    struct Publish {
        bool prune;
        const char* settings;
        bool sameBytes;  // as the publish before
    };
    // Traced: the first publish gives Rev 1. The same again keeps Rev 1 and the same bytes.
    // Turning pruning on gives Rev 2. The same again keeps Rev 2 and the same bytes. Turning it
    // off gives Rev 3.
    const Publish publishes[] = {
        {false, "Rev|1\r\nModHosts|0\r\nPacks|1\r\n[/settings]", false},
        {false, "Rev|1\r\nModHosts|0\r\nPacks|1\r\n[/settings]", true},
        {true, "Rev|2\r\nModHosts|0\r\nPacks|1\r\nPrune|1\r\n[/settings]", false},
        {true, "Rev|2\r\nModHosts|0\r\nPacks|1\r\nPrune|1\r\n[/settings]", true},
        {false, "Rev|3\r\nModHosts|0\r\nPacks|1\r\n[/settings]", false},
    };
    // before starts empty, so the first publish never matches it, as its sameBytes false expects.
    std::string before;
    for (const Publish& p : publishes) {
        SCOPED_TRACE(p.settings);
        std::vector<std::string> args;
        if (p.prune)
            args.push_back("--prune");
        args.push_back(work / "client");
        args.push_back(out);
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(result.ExitCode, 0) << result.Err;
        const std::string list = tools_testing::BunzipFile(listPath);
        EXPECT_EQ(list.find(std::string("[settings]\r\n") + p.settings), 0u) << list;
        const std::string bytes = testing_support::ReadFileBytes(listPath);
        // Compares the compressed files. A publish with nothing to change must leave the .bz2
        // exactly as it was, not just the same text.
        EXPECT_EQ(bytes == before, p.sameBytes);
        before = bytes;
    }
}

// The help has to mention pruning three times: in the usage line, in the option's description, and
// as the configuration key.
TEST(PublishPrune, HelpTellsOfIt) {
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"--help"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Out.find("[--prune]"), std::string::npos);
    EXPECT_NE(result.Out.find("  --prune        the list says Prune|1"), std::string::npos);
    EXPECT_NE(result.Out.find("  Prune = 1 "), std::string::npos);
}

}  // namespace
