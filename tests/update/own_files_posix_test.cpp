// The run's own files in a game folder (the state, the lock, the log, the list and its signature,
// their working names) against what someone planted at their names: a symbolic link to a file
// outside the folder is never written through, a pipe is never waited on, and a huge log is not
// read whole. Each run's folder, and the outside folder the links point into, are checked byte
// for byte. A run that hung on a pipe would never end: ctest's timeout catches that.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/Minisign.h"
#include "tests/support/Bz2Compress.h"
#include "tests/tools/ChildProcess.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/RunLog.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string L2 = "system\\l2.exe";
const std::string Old = "l2 program, old build";
const std::string New = "l2 program, new build";
const std::string Victim = "a file outside the game folder\n";
const std::string Updated = "All the files have been updated";

class Keys {
public:
    Keys() {
        EXPECT_EQ(tools_testing::RunProgram(MINISIGN_EXE, {"-G", "-W", "-p", dir / "op.pub", "-s", dir / "op.key"}).ExitCode,
                  0);
    }
    std::string PublicLine() const { return minisign::FormatPublicKey(minisign::ReadPublicKey(dir / "op.pub")); }
    std::string Sign(const std::string& bytes) const {
        dir.Write("signed", bytes);
        EXPECT_EQ(tools_testing::RunProgram(MINISIGN_EXE, {"-S", "-s", dir / "op.key", "-m", dir / "signed", "-x",
                                                           dir / "signed.minisig", "-t", "file:files.lst.bz2 rev:6"})
                      .ExitCode,
                  0);
        return dir.Read("signed.minisig");
    }
    TempDir dir;
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// Every entry below folder as what it is: a file's bytes, "-> target" for a link, "fifo" for a pipe.
std::map<std::string, std::string> Entries(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(item.path(), folder).generic_string();
        struct stat info;
        EXPECT_EQ(lstat(item.path().c_str(), &info), 0) << relative;
        if (S_ISLNK(info.st_mode))
            entries[relative] = "-> " + fs::read_symlink(item.path()).string();
        else if (S_ISFIFO(info.st_mode))
            entries[relative] = "fifo";
        else if (S_ISREG(info.st_mode))
            entries[relative] = ReadFileBytes(item.path().string());
    }
    return entries;
}

// A site with a signed list of revision 6 whose critical l2.exe is new.
struct SignedSite {
    SignedSite() {
        site.Publish(L2, New);
        ListText text;
        text.Rev = "6";
        text.Critical = {site.Entry(L2)};
        const std::string list = Bz2Compress(text.Text());
        site.PublishRaw("files.lst.bz2", list);
        site.PublishRaw("files.lst.bz2.minisig", TheKeys().Sign(list));
    }
    // "torvane.files" once a run took the list.
    std::string Table() const { return "torvane.files|1\r\n" + site.Entry(L2) + "\r\n"; }
    // The game folder, its log left out, once a run took the list.
    std::map<std::string, std::string> UpdatedFolder() const {
        return {{"system/l2.exe", New}, {"torvane.state", "rev|6\n"}, {"torvane.files", Table()}};
    }
    UpdateSite site;
};

RunSettings SignedLoggedRun() {
    RunSettings settings;
    settings.SelfUpdateAllowed = false;
    settings.ListPublicKey = TheKeys().PublicLine();
    settings.PrepareWorker = [](GFilesThread& worker) {
        worker.KeepRunLog = true;
        worker.RunLogHeading = "test run";
    };
    return settings;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run failed, saying refusal.
void ExpectRefused(const RunOutcome& run, const std::string& refusal) {
    EXPECT_EQ(run.Status, "Update Failed");
    EXPECT_TRUE(Contains(run.FatalError + run.ListRefused, refusal)) << run.FatalError << run.ListRefused;
}

}  // namespace

TEST(OwnFilesPosix, APlantedLinkIsNeverWrittenThrough) {
    struct Case {
        const char* planted;      // a link there to outside/victim
        bool dangling;            // to outside/nothing instead, which must stay missing
        bool updated;             // the run goes on and updates
        const char* refusal;      // else: part of what the run says
    };
    const Case cases[] = {
        {"torvane.state.torvane-part", false, true, ""},  // the state's working name
        {"torvane.log.torvane-part", false, true, ""},    // the log's working name
        {"files.lst.bz2", false, true, ""},
        {"files.lst.bz2.minisig", false, true, ""},
        {"files.lst", false, true, ""},
        {"files.lst.torvane-part", false, true, ""},
        {"system/l2.exe.torvane-part", false, true, ""},
        {"torvane.log", false, true, ""},                  // replaced by a fresh log
        {"torvane.files", false, true, ""},                // no table; replaced by the list's
        {"torvane.files.torvane-part", false, true, ""},   // the table's working name
        {"torvane.lock", true, false, "torvane.lock is a symbolic link"},
        {"torvane.lock", false, false, "torvane.lock is a symbolic link"},
        {"torvane.state", false, false, "torvane.state is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.planted) + (c.dangling ? " (dangling)" : ""));
        SignedSite s;
        TempDir outside;
        outside.Write("victim", Victim);
        TempDir game;
        game.Write("system/l2.exe", Old);
        const std::string target = outside / (c.dangling ? "nothing" : "victim");
        ASSERT_EQ(symlink(target.c_str(), (game / c.planted).c_str()), 0);
        const auto before = Entries(game.Path());

        const RunOutcome run = RunUpdate(game.Path(), s.site, SignedLoggedRun());

        EXPECT_EQ(Entries(outside.Path()), (std::map<std::string, std::string>{{"victim", Victim}}));
        auto after = Entries(game.Path());
        if (c.updated) {
            EXPECT_EQ(run.Status, Updated);
            // The log is a fresh regular file; what it says is for the log's own tests, but one
            // that replaced a link says so.
            ASSERT_EQ(after.count("torvane.log"), 1u);
            EXPECT_TRUE(Contains(after["torvane.log"], "status: " + Updated)) << after["torvane.log"];
            EXPECT_EQ(Contains(after["torvane.log"], "was not a regular file"), std::string(c.planted) == "torvane.log")
                << after["torvane.log"];
            after.erase("torvane.log");
            EXPECT_EQ(after, s.UpdatedFolder());
        } else {
            ExpectRefused(run, c.refusal);
            after.erase("torvane.log");
            auto expected = before;
            expected.erase("torvane.log");
            EXPECT_EQ(after, expected);
        }
    }
}

TEST(OwnFilesPosix, APipeIsRefusedNotWaitedOn) {
    struct Case {
        const char* fifo;
        bool updated;         // the run goes on (the log starts afresh in the pipe's place)
        const char* refusal;  // else: part of what the run says
    };
    const Case cases[] = {
        {"torvane.state", false, "torvane.state is not a regular file"},
        {"torvane.lock", false, "torvane.lock is not a regular file"},
        {"torvane.log", true, ""},
        {"torvane.files", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        SignedSite s;
        TempDir game;
        game.Write("system/l2.exe", Old);
        ASSERT_EQ(mkfifo((game / c.fifo).c_str(), 0600), 0);

        const RunOutcome run = RunUpdate(game.Path(), s.site, SignedLoggedRun());

        auto after = Entries(game.Path());
        if (c.updated) {
            EXPECT_EQ(run.Status, Updated);
            EXPECT_EQ(Contains(after["torvane.log"], "was not a regular file; this log starts afresh in its place"),
                      std::string(c.fifo) == "torvane.log")
                << after["torvane.log"];
            // A pipe at the table's name is no table, said in the log, and the list's takes its place.
            EXPECT_EQ(Contains(after["torvane.log"], "torvane.files is not a regular file"),
                      std::string(c.fifo) == "torvane.files")
                << after["torvane.log"];
            after.erase("torvane.log");
            EXPECT_EQ(after, s.UpdatedFolder());
        } else {
            ExpectRefused(run, c.refusal);
            after.erase("torvane.log");
            EXPECT_EQ(after, (std::map<std::string, std::string>{{"system/l2.exe", Old}, {c.fifo, "fifo"}}));
        }
    }
}

// A log of 1 GiB (sparse: it takes no room) is not read whole: only its end, where the runs kept
// are, and the run that follows keeps the last of them.
TEST(OwnFilesPosix, AHugeLogIsReadOnlyAtItsEnd) {
    TempDir game;
    const std::string path = game / "torvane.log";
    const std::string lastRun = "== 2026-12-16 10:00:00 UTC the run before\r\nstatus: " + Updated + "\r\n";
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const off_t at = off_t{1} << 30;
        const std::string end = "\r\n" + lastRun;  // the last of the lines before ends here
        EXPECT_EQ(pwrite(fd, end.data(), end.size(), at), static_cast<ssize_t>(end.size()));
        close(fd);
    }
    EXPECT_EQ(EarlierLogTail(path, 256 * 1024), lastRun);
    EXPECT_EQ(EarlierLogTail(path, lastRun.size()), lastRun);
    // Cut inside a line, the rest of that line goes.
    EXPECT_EQ(EarlierLogTail(path, lastRun.size() - 3), "status: " + Updated + "\r\n");

    SignedSite s;
    game.Write("system/l2.exe", Old);
    EXPECT_EQ(RunUpdate(game.Path(), s.site, SignedLoggedRun()).Status, Updated);
    const std::string log = game.Read("torvane.log");
    EXPECT_EQ(log.compare(0, lastRun.size(), lastRun), 0) << log;
    EXPECT_TRUE(Contains(log, " test run\r\n")) << log;
    EXPECT_LT(log.size(), 256u * 1024);
}
