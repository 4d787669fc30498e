// A built launcher configured by `torvane-publish configure-launcher`, run as a player runs it:
// its automatic run updates from the configured host, not the one it was built with, and with a
// list key it takes from that host only what the signed list vouches for.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include <filesystem>
#include <functional>
#include <map>

#include "launcher/Shortcut.h"
#include "platform/Files.h"
#include "tests/launcher/SampleSite.h"
#include "tests/support/TempDir.h"
#include "tools/publish/sign/Keygen.h"
#include "tools/publish/sign/Signer.h"

using testing_support::TempDir;

namespace {

// A program's path as Windows sees it: the build passes a Unix path, reached through Z:.
std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path.size() > 1 && path[0] == '\\' ? "Z:" + path : path;
}

const std::string Launcher = WindowsPath(TORVANE_LAUNCHER_EXE);
const std::string Publisher = WindowsPath(TORVANE_PUBLISH_EXE);

struct ToolRun {
    int ExitCode;
    std::string Err;
};

// Through cmd, as an operator types it; the outer quotes are dropped by cmd.
ToolRun Configure(const TempDir& work, const std::string& args) {
    const std::string err = work / "configure.err";
    const std::string line = "\"\"" + Publisher + "\" configure-launcher " + args + " > NUL 2> \"" + err + "\"\"";
    ToolRun run;
    run.ExitCode = std::system(line.c_str());
    run.Err = work.Read("configure.err");
    return run;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// "127.0.0.1:PORT" of "http://127.0.0.1:PORT/updater/c4/rus/".
std::string HostOf(const std::string& url) {
    const size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}

// Whether done() came true within a minute, asked every 100 ms. A read that fails counts as not
// yet: the launcher holds a file for a moment while it replaces it.
bool CameTrue(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
        Sleep(100);
        try {
            if (done())
                return true;
        } catch (const std::runtime_error&) {
        }
    }
    return false;
}

// The launcher in its game folder; ended when the test is over with it.
class RunningLauncher {
public:
    RunningLauncher(const std::string& program, const std::string& folder) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string line = Quoted(program);
        if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                            &process_))
            throw std::runtime_error("cannot start " + program);
        CloseHandle(process_.hThread);
    }
    ~RunningLauncher() {
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
    }
    RunningLauncher(const RunningLauncher&) = delete;
    RunningLauncher& operator=(const RunningLauncher&) = delete;

private:
    PROCESS_INFORMATION process_{};
};

TEST(ConfiguredLauncherTest, UpdatesFromTheConfiguredHostAfterASecondConfiguration) {
    launcher_testing::SampleSite site;
    site.Publish("system\\a.dat", "the new contents");
    site.PublishList(3, {"system\\a.dat"}, {});
    TempDir work;
    work.Write("game/system/a.dat", "old");
    const std::string shortcut = DesktopFolder() + "\\Torvane configured launcher test.lnk";
    platform::RemoveFile(shortcut);

    // First for a host where nothing listens, then that copy again for the loopback site.
    const ToolRun first = Configure(work, "--host 127.0.0.1:9 " + Quoted(Launcher) + " " + Quoted(work / "first.exe"));
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    const ToolRun second = Configure(work, "--host " + HostOf(site.BaseUrl()) +
                                               " --shortcut-name \"Torvane configured launcher test\" " +
                                               Quoted(work / "first.exe") + " " + Quoted(work / "game/torvane.exe"));
    ASSERT_EQ(second.ExitCode, 0) << second.Err;

    {
        RunningLauncher launcher(work / "game/torvane.exe", work / "game");
        // The run ends by removing its list; the file is replaced before that.
        EXPECT_TRUE(CameTrue(
            [&] { return work.Read("game/system/a.dat") == "the new contents" && !work.Exists("game/files.lst"); }))
            << "the launcher did not update from " << site.BaseUrl();
    }
    EXPECT_GE(site.ListRequests(), 1);
    EXPECT_TRUE(platform::FileExists(shortcut)) << shortcut;
    platform::RemoveFile(shortcut);
}

// A launcher whose update server refuses connections takes everything from its mirror, over
// several WinINet requests under way at once.
TEST(ConfiguredLauncherTest, UpdatesFromItsMirrorWhenTheHostIsDown) {
    launcher_testing::SampleSite site;
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back("system\\file" + std::to_string(i) + ".dat");
        site.Publish(paths.back(), "the new file " + std::to_string(i));
    }
    site.PublishList(3, paths, {});
    site.Server().HoldAnswers(std::chrono::milliseconds(200));
    TempDir work;
    work.Write("game/system/file0.dat", "old");
    const std::string shortcut = DesktopFolder() + "\\Torvane mirror test.lnk";
    const ToolRun configured =
        Configure(work, "--host 127.0.0.1:9 --mirror " + HostOf(site.BaseUrl()) +
                            " --shortcut-name \"Torvane mirror test\" " + Quoted(Launcher) + " " +
                            Quoted(work / "game/torvane.exe"));
    ASSERT_EQ(configured.ExitCode, 0) << configured.Err;

    {
        RunningLauncher launcher(work / "game/torvane.exe", work / "game");
        EXPECT_TRUE(CameTrue([&] {
            bool updated = !work.Exists("game/files.lst") && site.ListRequests() >= 1;
            for (int f = 0; f < 10 && updated; ++f)
                updated = work.Exists("game/system/file" + std::to_string(f) + ".dat") &&
                          work.Read("game/system/file" + std::to_string(f) + ".dat") == "the new file " + std::to_string(f);
            return updated;
        })) << "the launcher did not update from its mirror " << site.BaseUrl();
    }
    EXPECT_GT(site.Server().MostHeldAtOnce(), 1);
    EXPECT_LE(site.Server().MostHeldAtOnce(), 6);
    platform::RemoveFile(shortcut);
}

// A patched file of a site with packs: the launcher takes the chunks its old copy has from
// that copy and asks the server only for the rest, never for the archive.
TEST(ConfiguredLauncherTest, PatchesAFileFromItsPack) {
    std::string old(1500000, '\0');
    uint32_t x = 7;
    for (char& c : old) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string patched = old;
    patched.insert(400000, "bytes a patch inserted");
    patched.replace(1100000, 3000, std::string(3000, 'p'));
    launcher_testing::SampleSite site;
    site.Publish("system\\big.dat", patched);
    site.PublishPack("system\\big.dat", patched);
    site.PublishList(3, {"system\\big.dat"}, {});
    site.Server().HonourRanges(true);
    TempDir work;
    work.Write("game/system/big.dat", old);
    const std::string shortcut = DesktopFolder() + "\\Torvane pack test.lnk";
    const ToolRun configured = Configure(work, "--host " + HostOf(site.BaseUrl()) +
                                                   " --shortcut-name \"Torvane pack test\" " + Quoted(Launcher) + " " +
                                                   Quoted(work / "game/torvane.exe"));
    ASSERT_EQ(configured.ExitCode, 0) << configured.Err;

    {
        RunningLauncher launcher(work / "game/torvane.exe", work / "game");
        EXPECT_TRUE(CameTrue([&] {
            return !work.Exists("game/files.lst") && site.ListRequests() >= 1 && work.Read("game/system/big.dat") == patched;
        })) << "the launcher did not patch the file from " << site.BaseUrl();
    }
    EXPECT_EQ(0, site.Server().Requests(site.ArchivePath("system\\big.dat")));
    const uint64_t sent = site.Server().BodyBytes(site.PackPath("system\\big.dat"));
    EXPECT_GT(sent, 0u);
    // Two edits cost a few chunks (of up to 256 KiB each); the rest came from the old copy.
    EXPECT_LT(sent, patched.size() / 2);
    platform::RemoveFile(shortcut);
}

TEST(ConfiguredLauncherTest, RefusesOtherProgramsAndValuesThatDoNotFit) {
    TempDir work;
    const struct {
        std::string args;
        std::string error;
    } cases[] = {
        {"--host 127.0.0.1 " + Quoted(Publisher) + " " + Quoted(work / "out.exe"),
         "is not a Torvane launcher: it holds no configuration block"},
        {"--host " + std::string(300, 'h') + " " + Quoted(Launcher) + " " + Quoted(work / "out.exe"),
         "refused: the host is too long: 300 bytes, the launcher has room for 255"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Configure(work, c.args);
        EXPECT_EQ(run.ExitCode, 1) << c.args;
        EXPECT_NE(run.Err.find(c.error), std::string::npos) << run.Err;
        EXPECT_FALSE(work.Exists("out.exe"));
    }
}

using Files = std::map<std::string, std::string>;

// A launcher configured for the loopback site and for a list key of the test's own, in a game
// folder of its own.
class SignedSiteLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        publish::GenerateKeyPair(work / "list.pub", work / "list.key");
        std::filesystem::create_directories(work / "game");
        platform::RemoveFile(shortcut);
        const ToolRun configured =
            Configure(work, "--host " + HostOf(site.BaseUrl()) + " --public-key " + Quoted(work / "list.pub") +
                                " --shortcut-name \"" + ShortcutName + "\" " + Quoted(Launcher) + " " +
                                Quoted(work / "game/torvane.exe"));
        ASSERT_EQ(configured.ExitCode, 0) << configured.Err;
    }
    void TearDown() override { platform::RemoveFile(shortcut); }

    // The list signed as the publisher signs it, its trusted comment vouching for its revision.
    // moreComment goes at the comment's end (" channel:NAME").
    void PublishSignedList(int revision, const std::vector<std::string>& critical,
                           const std::vector<std::string>& normal, const std::string& moreComment = "") {
        site.PublishList(revision, critical, normal);
        const publish::SecretKey key = publish::ReadSecretKey(work / "list.key", [] { return std::string(); });
        site.SignList([&](const std::string& list) {
            return publish::SignContent(key, list, "file:files.lst.bz2 rev:" + std::to_string(revision) + moreComment);
        });
    }

    // Starts the launcher, waits for its automatic run to end and stops it; then every file of
    // the game folder but the launcher.
    Files RunLauncher() {
        const int listsBefore = site.ListRequests();
        {
            RunningLauncher launcher(work / "game/torvane.exe", work / "game");
            // The run takes its lock before it asks for the list and lets it go (the file goes
            // with it) once it is over; a run that ended removed its list.
            bool ended = false;
            for (int i = 0; i < 600 && !ended; ++i) {
                Sleep(100);
                ended = site.ListRequests() > listsBefore && !work.Exists("game/torvane.lock") &&
                        !work.Exists("game/files.lst");
            }
            EXPECT_TRUE(ended) << "the launcher's run did not end";
        }
        Files files;
        const std::filesystem::path game = work / "game";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game)) {
            const std::string name = entry.path().lexically_relative(game).generic_string();
            // The run log and the table of the list applied are looked at by the tests that are
            // about them.
            if (entry.is_regular_file() && name != "torvane.exe" && name != "torvane.log" && name != "torvane.files")
                files[name] = work.Read("game/" + name);
        }
        return files;
    }

    static constexpr const char* ShortcutName = "Torvane signed site test";
    const std::string shortcut = DesktopFolder() + "\\" + ShortcutName + ".lnk";
    launcher_testing::SampleSite site;
    TempDir work;
};

// The signed list names system\l2.exe, the server sends another program in a valid archive: the
// old program stays byte for byte, nothing of the swapped one is left, and the next file is
// still updated.
TEST_F(SignedSiteLauncher, AFileTheListDoesNotVouchForNeverReplacesAGameFile) {
    site.PublishSwapped("system\\l2.exe", "l2 program, new build", "a program nobody listed");
    site.Publish("system\\l2.ini", "[Engine]\r\nDetail=3\r\n");
    PublishSignedList(2, {"system\\l2.exe", "system\\l2.ini"}, {});
    work.Write("game/system/l2.exe", "l2 program, old build");
    work.Write("game/system/l2.ini", "[Engine]\r\nDetail=1\r\n");

    EXPECT_EQ(RunLauncher(), (Files{{"system/l2.exe", "l2 program, old build"},
                                    {"system/l2.ini", "[Engine]\r\nDetail=3\r\n"},
                                    {"torvane.state", "rev|2\n"}}));
}

// After revision 2, a server that replays revision 1's validly signed list changes nothing.
TEST_F(SignedSiteLauncher, AnOlderSignedListChangesNothing) {
    site.Publish("system\\l2.exe", "l2 program, revision 2");
    site.Publish("maps\\world.unr", "world map, revision 2");
    PublishSignedList(2, {"system\\l2.exe"}, {"maps\\world.unr"});
    work.Write("game/system/l2.exe", "l2 program, revision 1");
    const Files revision2 = {{"system/l2.exe", "l2 program, revision 2"},
                             {"maps/world.unr", "world map, revision 2"},
                             {"torvane.state", "rev|2\n"}};
    ASSERT_EQ(RunLauncher(), revision2);
    const std::string table = work.Read("game/torvane.files");

    site.Publish("system\\l2.exe", "l2 program, revision 1");
    site.Publish("maps\\world.unr", "world map, revision 1");
    PublishSignedList(1, {"system\\l2.exe"}, {"maps\\world.unr"});
    EXPECT_EQ(RunLauncher(), revision2);
    EXPECT_EQ(work.Read("game/torvane.files"), table) << "the refused list is no list applied";
    // The player's window says "Update Failed"; the log says why, for the server's support.
    const std::string log = work.Read("game/torvane.log");
    EXPECT_NE(log.find("signature: good, for rev:1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("list refused: the update list is revision 1, older than revision 2 accepted before"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("status: Update Failed\r\n"), std::string::npos) << log;
    const std::string heading = std::string(" UTC launcher ") + TORVANE_VERSION + "\r\n";
    EXPECT_NE(log.find(heading, log.find(heading) + 1), std::string::npos)
        << "two runs, each with its heading\n"
        << log;
}

// As built the launcher takes the live channel: a list signed for staging changes nothing. The
// same launcher configured for staging takes it.
TEST_F(SignedSiteLauncher, TakesOnlyTheListsOfItsChannel) {
    site.Publish("system\\l2.exe", "l2 program, staged build");
    PublishSignedList(2, {"system\\l2.exe"}, {}, " channel:staging");
    work.Write("game/system/l2.exe", "l2 program, live build");
    EXPECT_EQ(RunLauncher(), (Files{{"system/l2.exe", "l2 program, live build"}}));
    const std::string log = work.Read("game/torvane.log");
    EXPECT_NE(log.find("list refused: the update list's signature: it was signed for channel:staging, this program "
                       "takes channel:live only"),
              std::string::npos)
        << log;

    const ToolRun staging =
        Configure(work, "--host " + HostOf(site.BaseUrl()) + " --public-key " + Quoted(work / "list.pub") +
                            " --channel staging --shortcut-name \"" + ShortcutName + "\" " + Quoted(Launcher) + " " +
                            Quoted(work / "game/torvane.exe"));
    ASSERT_EQ(staging.ExitCode, 0) << staging.Err;
    EXPECT_EQ(RunLauncher(), (Files{{"system/l2.exe", "l2 program, staged build"}, {"torvane.state", "rev|2\n"}}));
}

}  // namespace
