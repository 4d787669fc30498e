/*
 * Tests WriteUpdateBatch, which writes "Update.bat" in the current folder. The batch kills the
 * given process, waits, swaps in the ".New" program when one is there, restarts the program with
 * "--self-updated" and deletes itself. Each case enters a temporary game folder with
 * ScopedCurrentDir and compares the batch line by line, each line ending in CR LF.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Misc.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"

using testing_support::ScopedCurrentDir;
using testing_support::TempDir;

namespace {

// The batch's lines; every one of them must end in CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    // Splits at each CR LF: "a\r\nb\r\n" gives {"a", "b"}, while "a\r\nb" gives {"a"} and a
    // failure for the "b" left after the last CR LF.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
            break;
        }
        const std::string line = text.substr(start, end - start);
        // A lone CR or LF inside a line would pass the split unseen, so each line is checked for
        // one.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

std::string Dir(const TempDir& game) {
    // The path is taken to end in a separator, which is dropped so that "dir\files.lst" lines can
    // be built from it.
    std::string dir = game.Path();
    dir.pop_back();
    return dir;
}

}  // namespace

TEST(WriteUpdateBatch, WithTheNewProgramSwapsItIn) {
    TempDir game;
    game.Write("Torvane Updater.exe.New", "new program");
    ScopedCurrentDir inGame(game.Path());

    WriteUpdateBatch("Torvane Updater.exe", 4242);

    const std::string dir = Dir(game);
    const std::vector<std::string> expected = {
        "@echo off",
        "taskkill /PID 4242 /F",
        "ping 127.0.0.1 -n 3 > nul",
        "del \"" + dir + "\\files.lst\"",
        "del \"" + dir + "\\Torvane Updater.exe\"",
        "rename \"Torvane Updater.exe.New\" \"Torvane Updater.exe\"",
        "start \"\" \"Torvane Updater.exe\" --self-updated",
        "del \"Update.bat\"",
    };
    EXPECT_EQ(CrLfLines(game.Read("Update.bat")), expected);
}

TEST(WriteUpdateBatch, WithoutTheNewProgramOnlyRestarts) {
    TempDir game;
    game.Write("updater.exe", "old program");
    // The older batch is longer, so a leftover tail would show up as extra lines after "del".
    game.Write("Update.bat", "an older batch that is longer than the new one\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    ScopedCurrentDir inGame(game.Path());

    WriteUpdateBatch("updater.exe", 77);

    // Without a ".New" file there are no del or rename lines, only the kill, the wait and the
    // restart.
    const std::vector<std::string> expected = {
        "@echo off",
        "taskkill /PID 77 /F",
        "ping 127.0.0.1 -n 3 > nul",
        "start \"\" \"updater.exe\" --self-updated",
        "del \"Update.bat\"",
    };
    EXPECT_EQ(CrLfLines(game.Read("Update.bat")), expected);
}

TEST(WriteUpdateBatch, UnwritableBatchRaisesIoErrorNamingIt) {
    TempDir game;
    // A folder in the batch's place cannot be opened as a file.
    std::filesystem::create_directory(game / "Update.bat");
    ScopedCurrentDir inGame(game.Path());
    try {
        WriteUpdateBatch("updater.exe", 77);
        // Reached only when the call returns without throwing.
        FAIL() << "no error";
    } catch (const platform::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("Update.bat"), std::string::npos) << e.what();
    }
}

// cmd expands "%...%" inside the quoted paths too: "100% game\x" would lose its "%".
TEST(WriteUpdateBatch, PercentInTheFolderIsWrittenDoubled) {
    struct Case { const char* folder; const char* written; };
    const Case cases[] = {
        {"100% game", "100%% game"},
        {"a%PATH%b", "a%%PATH%%b"},
        {"%%", "%%%%"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir root;
        root.Write(std::string(c.folder) + "/updater.exe.New", "new program");
        ScopedCurrentDir inGame(root / c.folder);

        WriteUpdateBatch("updater.exe", 77);

        const std::string dir = Dir(root) + platform::PathSeparator + c.written;
        const std::vector<std::string> lines = CrLfLines(root.Read(std::string(c.folder) + "/Update.bat"));
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[3], "del \"" + dir + "\\files.lst\"");
        EXPECT_EQ(lines[4], "del \"" + dir + "\\updater.exe\"");
    }
}
