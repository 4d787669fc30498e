// The Windows console build of torvane-update, run as players run it under Wine, against the
// loopback test server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/md5.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"

using testing_support::TempDir;

namespace {

// The program's path as Windows sees it: the build passes a Unix path, reached through Z:.
std::string WindowsPath(std::string path) {
    // Each forward slash becomes a backslash, so that cmd and Wine read the path as Windows does:
    // "/build/torvane-update.exe" becomes "\build\torvane-update.exe".
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // A path that now starts with a backslash was absolute on the Unix side, so "Z:" goes before
    // it, as in "Z:\build\torvane-update.exe"; relative paths and one-character paths are returned
    // as they are.
    return path.size() > 1 && path[0] == '\\' ? "Z:" + path : path;
}

// What one run of the tool left behind: the value std::system returned, and the text the tool
// wrote to standard output and standard error, read back from files.
struct ToolRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};

// The args are pasted into the command line as they stand, so the caller must quote any path in
// them; output goes to tool.out and tool.err in work, which each call overwrites.
ToolRun RunTool(const TempDir& work, const std::string& args) {
    const std::string out = work / "tool.out", err = work / "tool.err";
    // cmd drops the outer pair of quotes when the line starts with one.
    const std::string line = "\"\"" + WindowsPath(TORVANE_UPDATE_EXE) + "\" " + args + " > \"" + out + "\" 2> \"" + err + "\"\"";
    // ExitCode is std::system's return value, and the tests compare it straight with 0 and 2.
    ToolRun run;
    run.ExitCode = std::system(line.c_str());
    run.Out = work.Read("tool.out");
    run.Err = work.Read("tool.err");
    return run;
}

TEST(UpdateToolWineTest, BringsAGameFolderUpToDate) {
    TempDir work;
    const std::string program = "MZ the game program";
    const std::string map = std::string(3000, 'm');
    const std::string programArchive = testing_support::Bz2Compress(program);
    const std::string mapArchive = testing_support::Bz2Compress(map);
    // Each list row is a backslashed path, the hex digest of the unpacked contents and the byte
    // size of its bz2 archive, the size the tool's file gauge follows.
    const std::string list =
        "[settings]\r\nRev|3\r\nModHosts|0\r\n[/settings]\r\n"
        "[self]\r\nTorvane.exe|" + BytesDigestHex("the launcher") + "|40\r\n[/self]\r\n"
        "[files_critical]\r\nsystem\\l2.exe|" + BytesDigestHex(program) + "|" + std::to_string(programArchive.size()) + "\r\n[/files_critical]\r\n"
        "[files_normal]\r\nmaps\\world\\a.unr|" + BytesDigestHex(map) + "|" + std::to_string(mapArchive.size()) + "\r\n[/files_normal]\r\n";
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    server.Serve("/system/l2.exe.bz2", programArchive);
    server.Serve("/maps/world/a.unr.bz2", mapArchive);
    // An old copy of l2.exe, so the program must be replaced and not only created; the map does
    // not exist yet and must be made with its folders.
    work.Write("game/system/l2.exe", "old");

    // The game folder is quoted because cmd would split a work path that held spaces.
    const ToolRun run = RunTool(work, "--url " + server.BaseUrl() + " --dir \"" + (work / "game") + "\"");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(work.Read("game/system/l2.exe"), program);
    EXPECT_EQ(work.Read("game/maps/world/a.unr"), map);
    EXPECT_NE(run.Out.find("Installed revision is now 3"), std::string::npos) << run.Out;
    // Both listed files count as fetched; the "self" entry is not among them.
    EXPECT_NE(run.Out.find("torvane-update: 2 file(s) fetched"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("torvane-update: All the files have been updated"), std::string::npos) << run.Out;
    // Without a terminal, and without --verbose, no line per file.
    EXPECT_EQ(run.Out.find("Extracting "), std::string::npos) << run.Out;
    // The "self" entry names the Windows launcher, which this tool never fetches.
    EXPECT_EQ(server.Requests("/Torvane.exe.bz2"), 0);
    EXPECT_FALSE(work.Exists("game/Update.bat"));
}

// A base URL that refuses connections is passed over for the mirror, and the archives come
// over several WinINet requests under way at once.
TEST(UpdateToolWineTest, ADeadHostIsPassedOverForAMirrorWithRequestsSideBySide) {
    TempDir work;
    std::string entries;
    testing_support::HttpServer mirror;
    std::vector<std::pair<std::string, std::string>> files;
    // Twelve files of more than 200 bytes each, served only by the mirror, so every byte must come
    // through it.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        const std::string contents = "contents of " + name + std::string(200, '.');
        const std::string archive = testing_support::Bz2Compress(contents);
        entries += "system\\" + name + "|" + BytesDigestHex(contents) + "|" + std::to_string(archive.size()) + "\r\n";
        mirror.Serve("/system/" + name + ".bz2", archive);
        files.emplace_back("game/system/" + name, contents);
    }
    const std::string list = "[settings]\r\nRev|3\r\nModHosts|0\r\n[/settings]\r\n[files_critical]\r\n" + entries +
                             "[/files_critical]\r\n";
    mirror.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    // Each answer is held 200 ms, so requests the tool runs side by side overlap at the mirror and
    // MostHeldAtOnce can pass 1.
    mirror.HoldAnswers(std::chrono::milliseconds(200));
    // Writing a file makes the game folder exist before the run.
    work.Write("game/placeholder", "");

    // The refused base URL comes first as --url, so the run only succeeds if the tool turns to
    // --mirror.
    const ToolRun run = RunTool(work, "--url " + testing_support::RefusedBaseUrl() + " --mirror " + mirror.BaseUrl() +
                                          " --connections 4 --dir \"" + (work / "game") + "\"");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    for (const auto& [path, contents] : files)
        EXPECT_EQ(work.Read(path), contents) << path;
    // More than one request held at once shows they ran side by side; at most 4 shows that
    // --connections 4 held.
    EXPECT_GT(mirror.MostHeldAtOnce(), 1);
    EXPECT_LE(mirror.MostHeldAtOnce(), 4);
}

TEST(UpdateToolWineTest, VerboseRunsPrintEachFileAndTheVersionIsOneLine) {
    TempDir work;
    const std::string map = std::string(3000, 'm');
    const std::string mapArchive = testing_support::Bz2Compress(map);
    const std::string list = "[settings]\r\nRev|3\r\nModHosts|0\r\n[/settings]\r\n[files_critical]\r\nmaps\\a.unr|" +
                             BytesDigestHex(map) + "|" + std::to_string(mapArchive.size()) + "\r\n[/files_critical]\r\n";
    testing_support::HttpServer server;
    server.Serve("/files.lst.bz2", testing_support::Bz2Compress(list));
    server.Serve("/maps/a.unr.bz2", mapArchive);
    work.Write("game/placeholder", "");
    const ToolRun run = RunTool(work, "--verbose --url " + server.BaseUrl() + " --dir \"" + (work / "game") + "\"");
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Extracting maps\\a.unr"), std::string::npos) << run.Out;
    EXPECT_EQ(work.Read("game/maps/a.unr"), map);

    // The same work folder is used again, so tool.out and tool.err now hold only this run's text.
    const ToolRun version = RunTool(work, "--version");
    EXPECT_EQ(version.ExitCode, 0);
    // The text up to the first CR or LF must be "torvane-update", a space and TORVANE_VERSION,
    // joined here by literal concatenation.
    EXPECT_EQ(version.Out.substr(0, version.Out.find_first_of("\r\n")), "torvane-update " TORVANE_VERSION);
    // The only LF is the last character, so the version is exactly one line; a CR before it is
    // allowed.
    EXPECT_EQ(version.Out.find('\n'), version.Out.size() - 1) << version.Out;
    EXPECT_EQ(version.Err, "");
}

TEST(UpdateToolWineTest, BadUsageEndsWithExitCode2) {
    TempDir work;
    // An unknown option must end the run with exit code 2 and name the option on standard error.
    const ToolRun run = RunTool(work, "--bogus");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("torvane-update: unknown option --bogus"), std::string::npos) << run.Err;
}

}  // namespace
