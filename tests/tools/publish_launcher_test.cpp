// torvane-publish --launcher: a configured launcher becomes the list's "self" entry in the same
// publish, so that a new launcher reaches players in one command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "data/md5.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/FakeLauncher.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Returns what lies between "[self]\r\n" (8 characters) and "[/self]". For example,
// "[self]\r\nA.exe|d|5\r\n[/self]" gives "A.exe|d|5\r\n".
std::string SelfSection(const std::string& list) {
    const size_t start = list.find("[self]\r\n") + 8;
    return list.substr(start, list.find("[/self]") - start);
}

// The client already holds an older Torvane.exe. In both cases the served archive must hold the
// launcher given with --launcher, and never that client file.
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
        // Each case publishes into its own output folder, so neither run sees the list the other
        // one wrote.
        args.insert(args.end(), {"--launcher", work / "MyServer.exe", work / "client", work / ("out-" + c.name)});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        EXPECT_NE(result.Out.find("launcher: " + c.name + " (from " + (work / "MyServer.exe") +
                                  "): updates from http://updates.example.com/updater/c4/rus/"),
                  std::string::npos) << result.Out;
        const std::string out = work / ("out-" + c.name);
        const std::string archive = out + "/" + c.name + ".bz2";
        EXPECT_EQ(tools_testing::BunzipFile(archive), launcher);
        // The self entry is one CRLF-ended line. It holds the served name, the MD5 of the
        // uncompressed launcher, and the size of the compressed .bz2 archive.
        EXPECT_EQ(SelfSection(tools_testing::BunzipFile(out + "/files.lst.bz2")),
                  c.name + "|" + BytesDigestHex(launcher) + "|" + std::to_string(work.Read("out-" + c.name + "/" + c.name + ".bz2").size()) + "\r\n");
    }
}

// FakeLauncher({}) carries no configuration block. The publish exits with 1 before any list is
// written.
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
    // -G makes a key pair and -W leaves the secret key without a password, so the publisher can
    // sign without a prompt.
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "a.pub", "-s", work / "a.key"}).ExitCode, 0);
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "b.pub", "-s", work / "b.key"}).ExitCode, 0);
    work.Write("client/system/l2.exe", "the game");
    work.Write("torvane.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("h")}));
    // The same path as input and output rewrites torvane.exe in place so that it takes only lists
    // signed with b.key.
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"configure-launcher", "--host", "h", "--public-key", work / "b.pub",
                                               work / "torvane.exe", work / "torvane.exe"}).ExitCode, 0);
    // The refused run writes nothing, so the following run with b.key publishes into the same,
    // still empty, folder.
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

// Every player gets the launcher, signed or not: it must take the list this publish writes and
// name a real host.
TEST(PublishLauncherTest, ALauncherThatWouldStrandPlayersIsRefusedSignedOrNot) {
    TempDir work;
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "a.pub", "-s", work / "a.key"}).ExitCode, 0);
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "b.pub", "-s", work / "b.key"}).ExitCode, 0);
    work.Write("client/system/l2.exe", "the game");
    work.Write("built.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.invalid")}));
    // With no key the launcher is configured to take unsigned lists. The lambda returns the path
    // of the configured copy.
    const auto configured = [&](const std::string& name, const std::string& host, const std::string& key) {
        std::vector<std::string> args = {"configure-launcher", "--host", host};
        if (!key.empty())
            args.insert(args.end(), {"--public-key", work / key});
        args.insert(args.end(), {work / "built.exe", work / name});
        EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, args).ExitCode, 0) << name;
        return work / name;
    };
    // The remedies a refusal must name. fix is for a launcher lacking host and key, hostFix for
    // one lacking only a real host, and signFix for an unsigned publish of a launcher that wants
    // signatures.
    const std::string fix = "; run torvane-publish configure-launcher --host HOST --public-key PUBLIC_KEY_FILE on it first";
    const std::string hostFix = "; run torvane-publish configure-launcher --host HOST on it first";
    const std::string signFix = "publish with --sign KEY, the secret key of that public key";
    const std::string ready = configured("ready.exe", "updates.example.com", "a.pub");
    // updates.example.invalid is the host built.exe already had, which the publisher calls a
    // placeholder even when a key is set.
    const std::string placeholder = configured("placeholder.exe", "updates.example.invalid", "a.pub");
    // An empty err means the case must publish. Since find("") is 0, the check on Err then passes
    // for any output.
    const struct {
        std::string launcher;
        std::vector<std::string> sign;
        std::string err;  // "" when published
        std::string fix;  // what the refusal says to do
    } cases[] = {
        {ready, {"--sign", work / "a.key"}, "", ""},
        {configured("unsigned.exe", "updates.example.com", ""), {}, "", ""},
        {work / "built.exe", {"--sign", work / "a.key"}, "built.exe takes unsigned lists, but --sign signs with ", fix},
        {configured("other-key.exe", "updates.example.com", "b.pub"), {"--sign", work / "a.key"},
         "players who got it would refuse every list", fix},
        {placeholder, {"--sign", work / "a.key"},
         "placeholder.exe updates from the placeholder host updates.example.invalid: players who got it would update "
         "from nowhere" + fix, fix},
        // Without --sign too: the unconfigured build, and a launcher that takes signed lists only.
        {work / "built.exe", {},
         "built.exe updates from the placeholder host updates.example.invalid: players who got it would update from "
         "nowhere" + hostFix, hostFix},
        {ready, {}, "ready.exe takes only lists signed with the key RW", signFix},
        {ready, {"--unsigned"}, ", and this publish writes an unsigned list: players who got it would refuse every list",
         signFix},
        {placeholder, {}, "placeholder.exe takes only lists signed with the key RW", signFix},
    };
    for (const auto& c : cases) {
        // &c - cases is the case's index, giving folders out-0 to out-8 that start empty.
        const std::string out = work / ("out-" + std::to_string(&c - cases));
        std::vector<std::string> args = c.sign;
        args.insert(args.end(), {"--launcher", c.launcher, work / "client", out});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        const std::string trace = c.launcher + " " + std::to_string(&c - cases) + "\n" + result.Err;
        EXPECT_EQ(result.ExitCode, c.err.empty() ? 0 : 1) << trace;
        EXPECT_NE(result.Err.find(c.err), std::string::npos) << trace;
        // Only refused cases are checked for a missing list. The folder was new, so any list there
        // came from this run.
        if (!c.err.empty()) {
            EXPECT_NE(result.Err.find(c.fix), std::string::npos) << trace;
            EXPECT_FALSE(std::filesystem::exists(out + "/files.lst.bz2")) << trace;
        }
    }
}

}  // namespace

namespace {

// A new launcher that would move players to another server, or make them refuse its lists, is
// published only on purpose; the difference is printed either way.
TEST(PublishLauncherTest, ALauncherConfiguredOtherwiseThanTheServedOneNeedsAccepting) {
    TempDir work;
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work / "a.pub", "-s", work / "a.key"}).ExitCode, 0);
    // The 56 characters after the first newline of a.pub, in the form the change line prints the
    // key.
    const std::string publicKey = work.Read("a.pub").substr(work.Read("a.pub").find('\n') + 1, 56);
    work.Write("client/system/l2.exe", "the game");
    work.Write("built.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.invalid")}));
    const auto configure = [&](const std::string& from, const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {"configure-launcher"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {work / from, work / name});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(result.ExitCode, 0) << name << result.Err;
        return work / name;
    };
    work.Write("self.ini", "[list]\r\nSelf = MyLauncher.exe\r\n");
    // The launcher served first is configured with this host and no key, so it takes unsigned
    // lists.
    const std::string served = configure("built.exe", "served.exe", {"--host", "127.0.0.1:23781"});
    // The first publish into an empty folder has no served launcher to compare against.
    const ProgramResult first =
        RunProgram(TORVANE_PUBLISH_EXE, {"--config", work / "self.ini", "--launcher", served, work / "client", work / "out"});
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_EQ(first.Out.find("launcher change"), std::string::npos) << first.Out;  // nothing served before
    // The compressed list is kept so that each refused publish can be shown to leave it byte for
    // byte.
    const std::string list = work.Read("out/files.lst.bz2");

    const struct {
        std::string name;
        std::vector<std::string> configure;  // of served.exe
        std::vector<std::string> sign;
        std::string change;  // "" for none
    } cases[] = {
        {"same.exe", {}, {}, ""},
        {"host.exe", {"--host", "127.0.0.1:23718"}, {}, "host 127.0.0.1:23781 -> 127.0.0.1:23718"},
        {"scheme.exe", {"--scheme", "https"}, {}, "scheme http -> https"},
        {"mirrors.exe", {"--mirror", "m1.example.com", "--mirror", "m2.example.com:8080"}, {},
         "mirrors (none) -> m1.example.com m2.example.com:8080"},
        {"key.exe", {"--public-key", work / "a.pub"}, {"--sign", work / "a.key"}, "public key (none) -> " + publicKey},
        {"channel.exe", {"--channel", "staging"}, {}, "channel live -> staging"},
        {"shortcut.exe", {"--shortcut-name", "My Server"}, {}, "shortcut name Lineage II -> My Server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = work / ("out-" + c.name);
        // Each case starts from a copy of the first publish, where MyLauncher.exe is served.exe.
        std::filesystem::copy(work / "out", out, std::filesystem::copy_options::recursive);
        std::vector<std::string> options = c.configure;
        // The served host is added unless the case sets its own, so each launcher differs from
        // served.exe only in the setting under test.
        if (std::find(options.begin(), options.end(), "--host") == options.end())
            options.insert(options.begin(), {"--host", "127.0.0.1:23781"});
        const std::string launcher = configure("served.exe", c.name, options);
        // key.exe takes only signed lists, so its case signs with the matching secret key. An
        // unsigned publish would be refused for another reason.
        std::vector<std::string> args = c.sign;
        args.insert(args.end(), {"--config", work / "self.ini", "--launcher", launcher, work / "client", out});
        const ProgramResult refused = RunProgram(TORVANE_PUBLISH_EXE, args);
        // same.exe is configured exactly as served.exe, so it publishes with no change line and no
        // flag.
        if (c.change.empty()) {
            EXPECT_EQ(refused.ExitCode, 0) << refused.Err;
            EXPECT_EQ(refused.Out.find("launcher change"), std::string::npos) << refused.Out;
            continue;
        }
        EXPECT_EQ(refused.ExitCode, 1) << refused.Err;
        EXPECT_NE(refused.Out.find("launcher change: " + c.change + "\n"), std::string::npos) << refused.Out;
        EXPECT_NE(refused.Err.find(out + " serves MyLauncher.exe as its launcher now, and " + launcher +
                                   " is configured otherwise"),
                  std::string::npos) << refused.Err;
        EXPECT_NE(refused.Err.find("Publish with --accept-launcher-change if it is meant; nothing was written"),
                  std::string::npos) << refused.Err;
        // The refusal leaves the compressed list exactly as the first publish wrote it.
        EXPECT_EQ(work.Read("out-" + c.name + "/files.lst.bz2"), list);

        // The same arguments with the flag prepended must publish. They print the same change line
        // and serve the new launcher under the configured name.
        args.insert(args.begin(), "--accept-launcher-change");
        const ProgramResult accepted = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(accepted.ExitCode, 0) << accepted.Err;
        EXPECT_NE(accepted.Out.find("launcher change: " + c.change + "\n"), std::string::npos) << accepted.Out;
        EXPECT_EQ(tools_testing::BunzipFile(out + "/MyLauncher.exe.bz2"), work.Read(c.name));
    }
}

// The launcher served now cannot be read: nobody can tell where its players update from.
TEST(PublishLauncherTest, AServedLauncherThatCannotBeReadNeedsAccepting) {
    TempDir work;
    work.Write("client/system/l2.exe", "the game");
    work.Write("MyLauncher.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.com")}));
    const std::vector<std::string> publish = {"--launcher", work / "MyLauncher.exe", work / "client", work / "out"};
    const struct {
        const char* damage;
        std::function<void()> make;
        std::string change;
    } cases[] = {
        {"not bzip2", [&] { work.Write("out/MyLauncher.exe.bz2", "not bzip2"); },
         (work / "out") + "/MyLauncher.exe.bz2 is "},
        {"missing", [&] { std::filesystem::remove(work / "out/MyLauncher.exe.bz2"); },
         (work / "out") + "/MyLauncher.exe.bz2 is missing"},
        {"no launcher", [&] {
             // This is valid bzip2, but its content has no configuration block, so it decompresses
             // yet is no launcher.
             work.Write("out/MyLauncher.exe.bz2", testing_support::Bz2Compress(tools_testing::FakeLauncher({})));
         },
         (work / "out") + "/MyLauncher.exe.bz2 is not a Torvane launcher"},
        {"the list", [&] { work.Write("out/files.lst.bz2", "not bzip2"); }, (work / "out") + "/files.lst.bz2 is "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Each case starts from a clean publish, so earlier damage or an accepted publish cannot
        // carry over.
        std::filesystem::remove_all(work / "out");
        ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, publish).ExitCode, 0);
        c.make();
        const ProgramResult refused = RunProgram(TORVANE_PUBLISH_EXE, publish);
        EXPECT_EQ(refused.ExitCode, 1);
        EXPECT_NE(refused.Out.find("launcher change: the launcher served now cannot be compared: " + c.change),
                  std::string::npos) << refused.Out;
        EXPECT_NE(refused.Err.find("--accept-launcher-change"), std::string::npos) << refused.Err;
        std::vector<std::string> accepting = publish;
        accepting.insert(accepting.begin(), "--accept-launcher-change");
        // Accepting publishes over any of the four damaged outputs, the unreadable list included.
        EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, accepting).ExitCode, 0);
    }
}

}  // namespace
