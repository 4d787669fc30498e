// A replaced file is on the disk before it takes the old one's place, and so is the folder that
// holds its new name: watched in the system calls of a real extraction (strace).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/FileFaults.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/TempDir.h"
#include "tests/update/RunFixture.h"
#include "data/WorkingNames.h"

using testing_support::TempDir;
using testing_support::UpdateSite;

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The index of the last line holding every piece; -1 when none.
long FindLast(const std::vector<std::string>& lines, const std::vector<std::string>& pieces) {
    for (size_t i = lines.size(); i-- > 0;) {
        bool all = true;
        for (const std::string& piece : pieces)
            all = all && lines[i].find(piece) != std::string::npos;
        if (all)
            return static_cast<long>(i);
    }
    return -1;
}

// The index of the first line from `from` on holding every piece; -1 when none.
long Find(const std::vector<std::string>& lines, size_t from, const std::vector<std::string>& pieces) {
    for (size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const std::string& piece : pieces)
            all = all && lines[i].find(piece) != std::string::npos;
        if (all)
            return static_cast<long>(i);
    }
    return -1;
}

}  // namespace

TEST(Durability, TheUnpackedFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
    TempDir dir;
    dir.Write("system/l2.exe", "old contents");
    dir.Write("system/l2.exe.bz2", testing_support::Bz2Compress("new contents"));
    // strace names a descriptor by the path the system resolved.
    const std::string folder = std::filesystem::canonical(dir / "system").string();
    const std::string target = folder + "/l2.exe";
    const std::string part = target + WorkSuffix;
    const std::string log = dir / "calls.log";

    // LeakSanitizer cannot work under ptrace; the tests that run the same code natively have it.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" + log + "' -e trace=fsync,fdatasync,rename,renameat,renameat2 '" +
                                TORVANE_EXTRACT_ONCE_EXE + "' '" + target + ".bz2' '" + target + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(dir.Read("system/l2.exe"), "new contents");

    const std::vector<std::string> calls = Lines(log);
    std::string all;
    for (const std::string& line : calls)
        all += line + "\n";
    const long flushed = Find(calls, 0, {"sync(", "<" + part + ">", "= 0"});
    ASSERT_GE(flushed, 0) << all;
    const long renamed = Find(calls, static_cast<size_t>(flushed), {"rename", "\"" + part + "\"", "\"" + target + "\"", "= 0"});
    ASSERT_GE(renamed, 0) << "no rename after the flush:\n" << all;
    EXPECT_GE(Find(calls, static_cast<size_t>(renamed), {"fsync(", "<" + folder + ">", "= 0"}), 0)
        << "the folder is not flushed after the rename:\n" << all;
}

namespace {

// Where the call that starts at line `call` returned: strace splits a call that another thread's
// calls interrupt into "<unfinished ...>" and "<... NAME resumed>" on a later line of its process.
long Returned(const std::vector<std::string>& lines, long call) {
    const std::string& line = lines[static_cast<size_t>(call)];
    if (line.find("<unfinished ...>") == std::string::npos)
        return call;
    const std::string pid = line.substr(0, line.find(' ') + 1);
    for (size_t i = static_cast<size_t>(call) + 1; i < lines.size(); ++i)
        if (lines[i].compare(0, pid.size(), pid) == 0 && lines[i].find("resumed>") != std::string::npos)
            return static_cast<long>(i);
    return -1;
}

// The first call from `from` on that puts what was written to file on the disk, and where it
// returned: a flush of file itself, or one of the whole file system that holds root and file.
std::pair<long, long> FlushOf(const std::vector<std::string>& lines, size_t from, const std::string& file,
                              const std::string& root) {
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool own = (line.find(" fsync(") != std::string::npos || line.find(" fdatasync(") != std::string::npos) &&
                         line.find("<" + file + ">") != std::string::npos;
        const bool whole = line.find(" syncfs(") != std::string::npos && line.find("<" + root) != std::string::npos;
        if (own || whole)
            return {static_cast<long>(i), Returned(lines, static_cast<long>(i))};
    }
    return {-1, -1};
}

}  // namespace

// A whole run moves many files in with their contents on the disk first (the flush returned
// after the last write, before the move), and puts each folder on the disk once the files that
// went into it are there, before it ends. Several files may share one flush.
TEST(Durability, ARunFlushesEveryFileBeforeItsMoveAndEveryFolderAfterTheLastMoveIntoIt) {
    UpdateSite site;
    std::vector<std::string> paths = {"system\\a.dat", "system\\b.dat", "maps\\c.unr", "top.txt"};
    for (int i = 0; i < 40; ++i)
        paths.push_back("textures\\t" + std::to_string(i) + ".utx");
    testing_support::ListText list;
    for (const std::string& path : paths) {
        site.Publish(path, "new contents of " + path);
        list.Critical.push_back(site.Entry(path));
    }
    site.PublishList(list.Text());
    TempDir game;
    game.Write("system/a.dat", "old");
    const std::string root = std::filesystem::canonical(game.Path()).string();
    const std::string log = game / "calls.log";

    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o '" + log +
                                "' -e trace=write,fsync,fdatasync,syncfs,rename,renameat,renameat2 '" +
                                TORVANE_UPDATE_EXE + "' --url '" + site.BaseUrl() + "' --dir '" + root + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> calls = Lines(log);
    std::string all;
    for (const std::string& line : calls)
        all += line + "\n";

    std::map<std::string, long> lastMoveInto;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string local = ReplaceAll(path, "\\", "/");
        EXPECT_EQ(game.Read(local), "new contents of " + path);
        const std::string target = root + "/" + local;
        const std::string part = target + WorkSuffix;
        const long written = FindLast(calls, {"write(", "<" + part + ">"});
        ASSERT_GE(written, 0) << all;
        const auto [flushed, returned] = FlushOf(calls, static_cast<size_t>(written), part, root);
        ASSERT_GE(flushed, 0) << "no flush after the last write:\n" << all;
        ASSERT_GE(returned, 0) << "the flush never returned:\n" << all;
        const long moved = Find(calls, static_cast<size_t>(written), {"rename", "\"" + part + "\"", "\"" + target + "\""});
        ASSERT_GE(moved, 0) << "no move after the last write:\n" << all;
        EXPECT_GT(moved, returned) << "moved before its flush returned:\n" << all;
        const std::string folder = std::filesystem::path(target).parent_path().string();
        lastMoveInto[folder] = std::max(lastMoveInto[folder], moved);
    }
    for (const auto& [folder, moved] : lastMoveInto)
        EXPECT_GE(FlushOf(calls, static_cast<size_t>(moved), folder, root).first, 0)
            << folder << " is not flushed after the last move into it:\n" << all;
}

// The disk fails to flush one file of those the run puts on the disk together: the files before
// it in the queue are replaced, it and every file after it keep their old contents (the run
// stops at a failing disk), and no working file stays behind.
TEST(Durability, AFlushThatFailsForOneFileOfABatchLeavesItAndTheRestOld) {
    UpdateSite site;
    testing_support::ListText list;
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i)
        paths.push_back("system\\f" + std::to_string(100 + i) + ".dat");
    for (const std::string& path : paths) {
        site.Publish(path, "new contents of " + path);
        list.Critical.push_back(site.Entry(path));
    }
    site.PublishList(list.Text());
    TempDir game;
    for (const std::string& path : paths)
        game.Write(ReplaceAll(path, "\\", "/"), "old contents of " + path);
    constexpr size_t failing = 10;
    struct FailingFlush {
        explicit FailingFlush(const std::string& ending) { platform::testing::FailFlushesOf(ending); }
        ~FailingFlush() { platform::testing::StopFailingFlushes(); }
    } failingFlush("f" + std::to_string(100 + failing) + ".dat" + WorkSuffix);

    const testing_support::RunOutcome run = testing_support::RunUpdate(game.Path(), site, testing_support::RunSettings());
    EXPECT_EQ(run.Status, "Update Failed");
    ASSERT_FALSE(run.Failures.empty());
    EXPECT_NE(run.Failures[0].find("cannot flush to disk"), std::string::npos) << run.Failures[0];
    EXPECT_NE(run.Failures[0].find("f110.dat" + std::string(WorkSuffix)), std::string::npos) << run.Failures[0];
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(game.Read(ReplaceAll(paths[i], "\\", "/")), (i < failing ? "new contents of " : "old contents of ") + paths[i]);
    }
    for (const std::string& name : testing_support::FilesBelow(game.Path()))
        EXPECT_EQ(name.find(".torvane-"), std::string::npos) << name << " stayed behind";
}
