#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "tests/data/ReadingOpeners.h"
#include "tests/support/TempDir.h"

using testing_support::TempDir;

namespace {

TEST(PosixFiles, NoWindowsFolder) { EXPECT_EQ(platform::WindowsDirectory(), ""); }

TEST(PosixFiles, BackslashIsNoSeparator) {
    EXPECT_EQ(platform::ParentDirectory("game/sys\\l2.exe"), "game");
    EXPECT_EQ(platform::ParentDirectory("sys\\l2.exe"), "");
}

// What a mode does with a link or a pipe at the name: a new file replaces the link itself; the
// run's own files are refused unless regular (a pipe at once, never waited on); a plain read
// follows the link. The file the link points to is never changed.
TEST(PosixFiles, LinksAndPipesAtTheName) {
    using Mode = platform::File::Mode;
    struct Case {
        const char* planted;  // "link", "dangling" or "fifo"
        Mode mode;
        const char* refusal;  // part of the error; "" when the file opens
    };
    const Case cases[] = {
        {"link", Mode::CreateTruncate, ""},
        {"dangling", Mode::CreateTruncate, ""},
        {"fifo", Mode::CreateTruncate, ""},
        {"link", Mode::Append, "is a symbolic link, not a regular file"},
        {"link", Mode::ReadOwn, "is a symbolic link, not a regular file"},
        {"dangling", Mode::Append, "is a symbolic link, not a regular file"},
        {"fifo", Mode::Append, "is not a regular file"},
        {"fifo", Mode::ReadOwn, "is not a regular file"},
        {"link", Mode::ReadDenyWrite, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.planted) + " " + std::to_string(static_cast<int>(c.mode)));
        TempDir outside;
        outside.Write("victim", "outside");
        TempDir dir;
        const std::string path = dir / "own";
        const std::string planted = c.planted;
        if (planted == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink((outside / (planted == "link" ? "victim" : "nothing")).c_str(), path.c_str()), 0);
        try {
            platform::File file(path, c.mode);
            EXPECT_STREQ(c.refusal, "");
            if (c.mode == Mode::CreateTruncate) {
                file.Write("new", 3);
                file.Close();
                struct stat info;
                ASSERT_EQ(lstat(path.c_str(), &info), 0);
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(dir.Read("own"), "new");
            } else {
                char buffer[16];
                EXPECT_EQ(std::string(buffer, file.Read(buffer, sizeof buffer)), "outside");
            }
        } catch (const platform::IoError& error) {
            EXPECT_NE(std::string(error.what()).find(path + " " + c.refusal), std::string::npos) << error.what();
            EXPECT_STRNE(c.refusal, "") << error.what();
        }
        EXPECT_EQ(outside.Read("victim"), "outside");
        EXPECT_FALSE(std::filesystem::exists(outside / "nothing"));
    }
}

// Windows writes every move through, so only here is there a folder to flush, or to miss.
TEST(PosixFiles, FlushFoldersTriesEveryFolderAndNamesTheFirstThatFailed) {
    TempDir dir;
    dir.Write("a/x", "");
    dir.Write("b/y", "");
    const std::string missing = dir / "not-there";
    try {
        platform::FlushFolders({dir / "a", missing, dir / "b", dir / "also-not-there"});
        ADD_FAILURE() << "no error for a folder that is not there";
    } catch (const platform::IoError& error) {
        EXPECT_NE(std::string(error.what()).find(missing + " "), std::string::npos) << error.what();
    }
}

}  // namespace

// What is no regular file is refused at once, a pipe with no writer included (opening one to
// read would otherwise wait for a writer for ever).
TEST(PosixFiles, ReadingWholeRefusesWhatIsNoFileWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const std::string& path : {dir / "pipe", dir / "folder", std::string("/dev/null")})
        for (const testing_support::ReadingOpener& opener : testing_support::ReadingOpeners) {
            SCOPED_TRACE(path + " " + opener.use);
            EXPECT_EQ(testing_support::OpenError(opener, path),
                      std::string("cannot ") + opener.use + " " + path + " (not a file)");
        }
}
