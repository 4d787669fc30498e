// torvane-publish configure-launcher writes only a regular file at OUT, and never through a name
// planted beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/FakeLauncher.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Runs the publish executable as a child process with a fixed host, in.exe as input and the
// caller's OUT; the result holds the exit code and both output streams.
ProgramResult Configure(const TempDir& work, const std::string& out) {
    return RunProgram(TORVANE_PUBLISH_EXE, {"configure-launcher", "--host", "127.0.0.1:8080", work / "in.exe", out});
}

// Builds a fake launcher with one configuration block holding a placeholder host, built anew on
// each call so its size can be compared.
std::string Launcher() { return tools_testing::FakeLauncher({tools_testing::ConfigBlock("built.example.invalid")}); }

// lstat makes a symbolic link report itself rather than its target; 0 means nothing exists at the
// path, which the tests use to check that a name is gone.
mode_t TypeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

TEST(ConfigureLauncherTest, AnOutThatIsNotARegularFileIsLeftAlone) {
    TempDir work;
    work.Write("in.exe", Launcher());
    work.Write("victim", "the victim");
    ASSERT_EQ(mkdir((work / "folder.exe").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((work / "fifo.exe").c_str(), 0644), 0);
    // The link points at victim, whose unchanged contents at the end show the link was never
    // followed.
    ASSERT_EQ(symlink((work / "victim").c_str(), (work / "link.exe").c_str()), 0);
    struct Case {
        std::string name;
        mode_t type;
        std::string error;
    };
    std::vector<Case> cases = {
        {"folder.exe", S_IFDIR, "folder.exe exists and is not a regular file"},
        {"fifo.exe", S_IFIFO, "fifo.exe exists and is not a regular file"},
        {"link.exe", S_IFLNK, "link.exe is a symbolic link"},
    };
    // A device node of our own (the null device's numbers), where the system lets us make one.
    if (mknod((work / "null.exe").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({"null.exe", S_IFCHR, "null.exe exists and is not a regular file"});
    // For each kind of node the run exits with 1 and prints the expected message, the node keeps
    // its type, and no .part file is left behind.
    for (const Case& c : cases) {
        const ProgramResult result = Configure(work, work / c.name);
        EXPECT_EQ(result.ExitCode, 1) << c.name << result.Out;
        EXPECT_NE(result.Err.find(c.error), std::string::npos) << result.Err;
        EXPECT_EQ(TypeOf(work / c.name), c.type) << c.name;
        EXPECT_FALSE(work.Exists(c.name + ".part")) << c.name;
    }
    EXPECT_EQ(work.Read("victim"), "the victim");
}

TEST(ConfigureLauncherTest, ALinkPlantedAtThePartNameIsNeverWrittenThrough) {
    TempDir work;
    work.Write("in.exe", Launcher());
    work.Write("victim", "the victim");
    work.Write("out.exe", "an older launcher");
    // The link sits at OUT.part, the name beside OUT. The run must still succeed, leave victim
    // untouched and end with a regular OUT holding the new host.
    ASSERT_EQ(symlink((work / "victim").c_str(), (work / "out.exe.part").c_str()), 0);
    const ProgramResult result = Configure(work, work / "out.exe");
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(work.Read("victim"), "the victim");
    EXPECT_EQ(TypeOf(work / "victim"), S_IFREG);
    EXPECT_EQ(TypeOf(work / "out.exe"), S_IFREG);
    EXPECT_NE(work.Read("out.exe").find("127.0.0.1:8080"), std::string::npos);
    // After success the .part name is gone entirely, link included.
    EXPECT_EQ(TypeOf(work / "out.exe.part"), 0u);
}

TEST(ConfigureLauncherTest, ALeftoverPartIsReplacedAndAFolderThereRefused) {
    TempDir work;
    work.Write("in.exe", Launcher());
    // A stale regular .part from a stopped run is taken over rather than refused.
    work.Write("out.exe.part", "half a launcher from a run that stopped");
    ASSERT_EQ(Configure(work, work / "out.exe").ExitCode, 0);
    // The output has the input launcher's size, not the leftover's.
    EXPECT_EQ(work.Read("out.exe").size(), Launcher().size());
    EXPECT_FALSE(work.Exists("out.exe.part"));

    // A folder at the .part name is refused rather than removed, and OUT is then never created.
    ASSERT_EQ(mkdir((work / "other.exe.part").c_str(), 0755), 0);
    const ProgramResult refused = Configure(work, work / "other.exe");
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("other.exe.part exists and is not a regular file"), std::string::npos) << refused.Err;
    EXPECT_FALSE(work.Exists("other.exe"));
}

}  // namespace

namespace {

// The channel and the news page's scripts, set by the command and named in its report; a
// launcher built before them (block version 1) is reported as live without scripts and refuses
// anything else with exit code 1, OUT not written.
TEST(ConfigureLauncherTest, TheChannelAndTheNewsScriptsAreSetAndReported) {
    TempDir work;
    work.Write("in.exe", Launcher());
    // old.exe carries a configuration block of version 1, so channel and scripts options are
    // refused unless they match what it already means.
    work.Write("old.exe", tools_testing::FakeLauncherOf({tools_testing::ConfigBlockV1("built.example.invalid")}));
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::string> options;
        // 2 when the options contradict each other, 1 when the command refuses the input; only 0
        // writes OUT.
        int exitCode;
        std::string says;  // in the report (exit code 0) or on stderr
    } cases[] = {
        {"as built", "in.exe", {}, 0, "its channel, live, is checked on signed lists only), desktop shortcut \"Lineage II\", news page scripts off"},
        {"a channel and scripts", "in.exe", {"--channel", "staging", "--news-scripts"}, 0,
         "its channel, staging, is checked on signed lists only), desktop shortcut \"Lineage II\", news page scripts allowed"},
        {"both script options", "in.exe", {"--news-scripts", "--no-news-scripts"}, 2,
         "torvane-publish: --news-scripts and --no-news-scripts exclude each other"},
        {"no channel name", "in.exe", {"--channel", "a.b"}, 1,
         "torvane-publish: refused: the channel \"a.b\" is not a channel name: 1 to 32 letters, digits, '-' or '_'"},
        {"version 1 as it is", "old.exe", {"--no-news-scripts", "--channel", "live"}, 0,
         "news page scripts off (configuration block version 1: rebuild it for a channel or news scripts)"},
        {"version 1 and a channel", "old.exe", {"--channel", "staging"}, 1,
         "has a configuration block of version 1, built before launchers carried a channel"},
        {"version 1 and scripts", "old.exe", {"--news-scripts"}, 1, "Rebuild the launcher from a current source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options go after the host, and IN and OUT always come last.
        std::vector<std::string> args = {"configure-launcher", "--host", "127.0.0.1:8080"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {work / c.in, work / "out.exe"});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(result.ExitCode, c.exitCode) << result.Out << result.Err;
        // The expected text is searched on stdout after success and on stderr otherwise.
        EXPECT_NE((c.exitCode == 0 ? result.Out : result.Err).find(c.says), std::string::npos) << result.Out << result.Err;
        // OUT exists exactly when the run succeeded, and it is removed after each row so the next
        // row starts without it.
        EXPECT_EQ(work.Exists("out.exe"), c.exitCode == 0);
        if (work.Exists("out.exe"))
            std::remove((work / "out.exe").c_str());
    }
    // Configured again without the options, the launcher keeps what it holds.
    ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"configure-launcher", "--host", "127.0.0.1:8080", "--channel", "qa",
                                               "--news-scripts", work / "in.exe", work / "once.exe"})
                  .ExitCode,
              0);
    // once.exe was configured with channel qa and scripts allowed. Configuring it again with only
    // a new host must keep both, as the report shows.
    const ProgramResult again =
        RunProgram(TORVANE_PUBLISH_EXE, {"configure-launcher", "--host", "127.0.0.2", work / "once.exe", work / "twice.exe"});
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_NE(again.Out.find("its channel, qa, is checked"), std::string::npos) << again.Out;
    EXPECT_NE(again.Out.find("news page scripts allowed"), std::string::npos) << again.Out;
}

}  // namespace
