// A built launcher configured by `torvane-publish configure-launcher`, run as a player runs it:
// its automatic run updates from the configured host, not the one it was built with.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/Shortcut.h"
#include "platform/Files.h"
#include "tests/launcher/SampleSite.h"
#include "tests/support/TempDir.h"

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
        bool updated = false;
        for (int i = 0; i < 600 && !updated; ++i) {
            Sleep(100);
            try {
                updated = work.Read("game/system/a.dat") == "the new contents" && !work.Exists("game/files.lst");
            } catch (const std::runtime_error&) {
                // the launcher holds the file for a moment while it replaces it
            }
        }
        EXPECT_TRUE(updated) << "the launcher did not update from " << site.BaseUrl();
    }
    EXPECT_GE(site.ListRequests(), 1);
    EXPECT_TRUE(platform::FileExists(shortcut)) << shortcut;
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

}  // namespace
