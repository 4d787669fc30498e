// torvane-publish --launcher: a configured launcher becomes the list's "self" entry in the same
// publish, so that a new launcher reaches players in one command.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/FakeLauncher.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

std::string SelfSection(const std::string& list) {
    const size_t start = list.find("[self]\r\n") + 8;
    return list.substr(start, list.find("[/self]") - start);
}

TEST(PublishLauncherTest, TheConfiguredLauncherIsTheSelfEntry) {
    TempDir work;
    const std::string launcher = tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.com")});
    work.Write("MyServer.exe", launcher);
    work.Write("client/system/l2.exe", "the game");
    work.Write("client/Torvane.exe", "an older launcher in the client");
    work.Write("self.ini", "[list]\r\nSelf = Torvane.exe\r\n");
    const struct {
        std::vector<std::string> config;
        std::string name;
    } cases[] = {
        {{}, "MyServer.exe"},                            // named as the file
        {{"--config", work / "self.ini"}, "Torvane.exe"}, // named as the configuration says
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.config;
        args.insert(args.end(), {"--launcher", work / "MyServer.exe", work / "client", work / ("out-" + c.name)});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        EXPECT_NE(result.Out.find("launcher: " + c.name + " (from " + (work / "MyServer.exe") +
                                  "): updates from http://updates.example.com/updater/c4/rus/"),
                  std::string::npos) << result.Out;
        const std::string out = work / ("out-" + c.name);
        const std::string archive = out + "/" + c.name + ".bz2";
        EXPECT_EQ(tools_testing::BunzipFile(archive), launcher);
        EXPECT_EQ(SelfSection(tools_testing::BunzipFile(out + "/files.lst.bz2")),
                  c.name + "|" + BytesDigestHex(launcher) + "|" + std::to_string(work.Read("out-" + c.name + "/" + c.name + ".bz2").size()) + "\r\n");
    }
}

TEST(PublishLauncherTest, AProgramThatIsNotALauncherIsRefused) {
    TempDir work;
    work.Write("client/system/l2.exe", "the game");
    work.Write("other.exe", tools_testing::FakeLauncher({}));
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"--launcher", work / "other.exe", work / "client", work / "out"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find("other.exe is not a Torvane launcher: it holds no configuration block"), std::string::npos) << result.Err;
    EXPECT_FALSE(work.Exists("out/files.lst.bz2"));
}

}  // namespace

namespace {

// A launcher that takes another key than the list is signed with would refuse every list.
TEST(PublishLauncherTest, ALauncherForAnotherKeyIsRefusedWhenSigning) {
    TempDir work;
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "a.pub", "-s", work / "a.key"}).ExitCode, 0);
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "b.pub", "-s", work / "b.key"}).ExitCode, 0);
    work.Write("client/system/l2.exe", "the game");
    work.Write("torvane.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("h")}));
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"configure-launcher", "--host", "h", "--public-key", work / "b.pub",
                                               work / "torvane.exe", work / "torvane.exe"}).ExitCode, 0);
    const ProgramResult refused = RunProgram(TORVANE_PUBLISH_EXE, {"--sign", work / "a.key", "--launcher", work / "torvane.exe",
                                                                   work / "client", work / "out"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("players who got it would refuse every list"), std::string::npos) << refused.Err;
    EXPECT_FALSE(work.Exists("out/files.lst.bz2"));
    const ProgramResult matching = RunProgram(TORVANE_PUBLISH_EXE, {"--sign", work / "b.key", "--launcher", work / "torvane.exe",
                                                                    work / "client", work / "out"});
    EXPECT_EQ(matching.ExitCode, 0) << matching.Err;
}

}  // namespace

namespace {

// With --sign, every player gets the launcher: it must take this key's lists and name a real host.
TEST(PublishLauncherTest, WhenSigningTheLauncherMustBeConfiguredForTheKeyAndARealHost) {
    TempDir work;
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "a.pub", "-s", work / "a.key"}).ExitCode, 0);
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "b.pub", "-s", work / "b.key"}).ExitCode, 0);
    work.Write("client/system/l2.exe", "the game");
    work.Write("built.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.invalid")}));
    const auto configured = [&](const std::string& name, const std::string& host, const std::string& key) {
        std::vector<std::string> args = {"configure-launcher", "--host", host};
        if (!key.empty())
            args.insert(args.end(), {"--public-key", work / key});
        args.insert(args.end(), {work / "built.exe", work / name});
        EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, args).ExitCode, 0) << name;
        return work / name;
    };
    const std::string fix = "; run torvane-publish configure-launcher --host HOST --public-key PUBLIC_KEY_FILE on it first";
    const struct {
        std::string launcher;
        std::vector<std::string> sign;
        std::string err;  // "" when published
    } cases[] = {
        {configured("ready.exe", "updates.example.com", "a.pub"), {"--sign", work / "a.key"}, ""},
        {work / "built.exe", {}, ""},  // an unsigned publish takes what it is given
        {work / "built.exe", {"--sign", work / "a.key"}, "built.exe takes unsigned lists, but --sign signs with "},
        {configured("other-key.exe", "updates.example.com", "b.pub"), {"--sign", work / "a.key"},
         "players who got it would refuse every list"},
        {configured("placeholder.exe", "updates.example.invalid", "a.pub"), {"--sign", work / "a.key"},
         "placeholder.exe updates from the placeholder host updates.example.invalid: players who got it would update "
         "from nowhere" + fix},
    };
    for (const auto& c : cases) {
        const std::string out = work / ("out-" + std::to_string(&c - cases));
        std::vector<std::string> args = c.sign;
        args.insert(args.end(), {"--launcher", c.launcher, work / "client", out});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(result.ExitCode, c.err.empty() ? 0 : 1) << c.launcher << "\n" << result.Err;
        EXPECT_NE(result.Err.find(c.err), std::string::npos) << c.launcher << "\n" << result.Err;
        if (!c.err.empty()) {
            EXPECT_NE(result.Err.find(fix), std::string::npos) << result.Err;
            EXPECT_FALSE(std::filesystem::exists(out + "/files.lst.bz2")) << c.launcher;
        }
    }
}

}  // namespace
