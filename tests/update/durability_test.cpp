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

// A whole run moves many files in with their contents flushed first, and flushes each folder
// once the files that went into it are there, before it ends.
TEST(Durability, ARunFlushesEveryFileBeforeItsMoveAndEveryFolderAfterTheLastMoveIntoIt) {
    UpdateSite site;
    const std::vector<std::string> paths = {"system\\a.dat", "system\\b.dat", "maps\\c.unr", "top.txt"};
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
                                "' -e trace=fsync,fdatasync,rename,renameat,renameat2 '" + TORVANE_UPDATE_EXE +
                                "' --url '" + site.BaseUrl() + "' --dir '" + root + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Calls of several threads interleave: strace then splits a call into "<unfinished ...>" and
    // its result on a later line, so only the call itself is looked for.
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
        const long flushed = Find(calls, 0, {"sync(", "<" + part + ">"});
        ASSERT_GE(flushed, 0) << all;
        const long moved = Find(calls, static_cast<size_t>(flushed), {"rename", "\"" + part + "\"", "\"" + target + "\""});
        ASSERT_GE(moved, 0) << "no move after the flush:\n" << all;
        const std::string folder = std::filesystem::path(target).parent_path().string();
        lastMoveInto[folder] = std::max(lastMoveInto[folder], moved);
    }
    for (const auto& [folder, moved] : lastMoveInto)
        EXPECT_GE(Find(calls, static_cast<size_t>(moved), {"fsync(", "<" + folder + ">"}), 0)
            << folder << " is not flushed after the last move into it:\n" << all;
}
