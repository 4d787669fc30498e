/*
 * Tests the platform file helpers and platform::File against a fresh TempDir per test: making and
 * probing folders, splitting and converting paths, copying, replacing and removing files, the
 * current directory, and each File mode. The paths built in the expectations use the platform's
 * own separator, so the same expectations hold on every system. Failures that raise IoError are
 * checked only for naming the path at fault.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Error.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
// The platform separator as a string, for building expected paths.
const std::string Sep(1, platform::PathSeparator);

// The error's text names the path.
#define EXPECT_IO_ERROR_NAMING(statement, path)                                                  \
    try {                                                                                        \
        statement;                                                                               \
        ADD_FAILURE() << #statement " raised no error";                                          \
    } catch (const platform::IoError& error) {                                                   \
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();     \
    }

TEST(Files, ForceDirectoriesMakesEveryMissingLevel) {
    TempDir dir;
    const std::string deep = dir / "system/textures/sky";
    platform::ForceDirectories(deep);
    EXPECT_TRUE(platform::DirectoryExists(deep));
    platform::ForceDirectories(deep);  // already there
    // A trailing separator is accepted and makes no extra empty level.
    platform::ForceDirectories(deep + Sep);
    EXPECT_TRUE(platform::DirectoryExists(deep));
    EXPECT_FALSE(platform::FileExists(deep));
}

TEST(Files, ForceDirectoriesBlockedByAFile) {
    TempDir dir;
    dir.Write("system", "a file, not a folder");
    // The error names the file that blocks the way, not the folder that was asked for.
    EXPECT_IO_ERROR_NAMING(platform::ForceDirectories(dir / "system/textures"), dir / "system");
}

TEST(Files, ExistsTellsFilesFromFolders) {
    TempDir dir;
    dir.Write("system/l2.exe", "x");
    EXPECT_TRUE(platform::FileExists(dir / "system/l2.exe"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "system/l2.exe"));
    EXPECT_TRUE(platform::DirectoryExists(dir / "system"));
    EXPECT_FALSE(platform::FileExists(dir / "system"));
    EXPECT_FALSE(platform::FileExists(dir / "missing"));
    EXPECT_FALSE(platform::DirectoryExists(dir / "missing"));
}

TEST(Files, ParentDirectory) {
    EXPECT_EQ(platform::ParentDirectory("game" + Sep + "system" + Sep + "l2.exe"), "game" + Sep + "system");
    // A trailing separator is dropped first, so the parent of "game" plus separator is "game".
    EXPECT_EQ(platform::ParentDirectory("game" + Sep), "game");
    // A name with no separator, and the empty string, both have "" as parent.
    EXPECT_EQ(platform::ParentDirectory("l2.exe"), "");
    EXPECT_EQ(platform::ParentDirectory(""), "");
}

TEST(Files, CopyFileOverwriteReplacesAnOlderCopy) {
    TempDir dir;
    dir.Write("new.dat", "new contents");
    dir.Write("backup/old.dat", "older and longer contents");
    // The older copy is longer, so exact equality afterwards shows the destination is truncated,
    // not overwritten in place.
    EXPECT_TRUE(platform::CopyFileOverwrite(dir / "new.dat", dir / "backup/old.dat"));
    EXPECT_EQ(dir.Read("backup/old.dat"), "new contents");
    EXPECT_EQ(dir.Read("new.dat"), "new contents");
    EXPECT_TRUE(platform::CopyFileOverwrite(dir / "new.dat", dir / "fresh.dat"));
    EXPECT_EQ(dir.Read("fresh.dat"), "new contents");
}

TEST(Files, CopyFileOverwriteFailures) {
    TempDir dir;
    dir.Write("a.dat", "a");
    EXPECT_FALSE(platform::CopyFileOverwrite(dir / "missing.dat", dir / "b.dat"));
    EXPECT_FALSE(dir.Exists("b.dat"));
    // A missing destination folder is not created; the copy fails instead.
    EXPECT_FALSE(platform::CopyFileOverwrite(dir / "a.dat", dir / "no folder/b.dat"));
    // Copying a file onto itself reports failure and leaves its contents whole.
    EXPECT_FALSE(platform::CopyFileOverwrite(dir / "a.dat", dir / "a.dat"));
    EXPECT_EQ(dir.Read("a.dat"), "a");  // a copy onto itself must not empty it
}

TEST(Files, ReplaceFileOverAnExistingFile) {
    TempDir dir;
    dir.Write("Torvane.exe.New", "new program");
    dir.Write("Torvane.exe", "old program, longer");
    // The source is moved over the destination, so the source name is gone afterwards.
    platform::ReplaceFile(dir / "Torvane.exe.New", dir / "Torvane.exe");
    EXPECT_EQ(dir.Read("Torvane.exe"), "new program");
    EXPECT_FALSE(dir.Exists("Torvane.exe.New"));
}

TEST(Files, ReplaceFileWithoutSourceNamesIt) {
    TempDir dir;
    dir.Write("Torvane.exe", "old");
    // A missing source raises an error naming it and leaves the destination as it was.
    EXPECT_IO_ERROR_NAMING(platform::ReplaceFile(dir / "missing.New", dir / "Torvane.exe"), dir / "missing.New");
    EXPECT_EQ(dir.Read("Torvane.exe"), "old");
}

TEST(Files, RemoveFile) {
    TempDir dir;
    dir.Write("files.lst", "x");
    EXPECT_TRUE(platform::RemoveFile(dir / "files.lst"));
    EXPECT_FALSE(dir.Exists("files.lst"));
    // A second removal of the same name returns false rather than raising.
    EXPECT_FALSE(platform::RemoveFile(dir / "files.lst"));
}

TEST(Files, LocalPathUsesTheLocalSeparator) {
    // Backslashes in listed paths become the local separator.
    EXPECT_EQ(platform::LocalPath("system\\textures\\sky.utx"), "system" + Sep + "textures" + Sep + "sky.utx");
    EXPECT_EQ(platform::LocalPath("l2.exe"), "l2.exe");
}

TEST(Files, CurrentDirectoryRoundTrip) {
    TempDir dir;
    const std::string saved = platform::CurrentDirectory();
    const std::string folder = dir / "game folder";
    platform::ForceDirectories(folder);
    platform::SetCurrentDirectory(folder + Sep);
    const std::string inside = platform::CurrentDirectory();
    // The old directory is restored before any check, so the process does not stay inside a folder
    // that TempDir removes.
    platform::SetCurrentDirectory(saved);
    EXPECT_EQ(inside, folder);  // no trailing separator
    EXPECT_EQ(platform::CurrentDirectory(), saved);
    EXPECT_IO_ERROR_NAMING(platform::SetCurrentDirectory(dir / "missing"), dir / "missing");
}

TEST(File, WriteThenReadBack) {
    TempDir dir;
    const std::string path = dir / "data.bin";
    {
        platform::File out(path, platform::File::Mode::CreateTruncate);
        out.Write("0123456789", 10);
        // Position advances by the bytes written.
        EXPECT_EQ(out.Position(), 10u);
        out.Close();
        EXPECT_FALSE(out.IsOpen());
    }
    platform::File in(path, platform::File::Mode::ReadDenyWrite);
    EXPECT_EQ(in.Size(), 10u);
    EXPECT_EQ(in.Path(), path);
    char buffer[8];
    // Read returns how many bytes it got: 8 of 10, then the 2 left, then 0 at the end.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 8u);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.Position(), 10u);

    // The moved-from File reports itself closed.
    platform::File moved(std::move(in));
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_FALSE(in.IsOpen());
}

TEST(File, CreateTruncateEmptiesAnExistingFile) {
    TempDir dir;
    dir.Write("data.bin", "old contents");
    // The temporary File is destroyed at the end of this statement, and the next line expects the
    // write to be on disk by then.
    platform::File(dir / "data.bin", platform::File::Mode::CreateTruncate).Write("new", 3);
    EXPECT_EQ(dir.Read("data.bin"), "new");
}

// The run's own files: read from where it says, appended to at their end; a folder in their
// place is refused, and a new file takes the place of an older one.
TEST(File, OwnFilesAreReadAndAppendedToAtTheName) {
    TempDir dir;
    dir.Write("own.log", "0123456789");
    {
        platform::File own(dir / "own.log", platform::File::Mode::ReadOwn);
        // After Seek(6), a request for 8 bytes yields only the 4 that remain, and Position stops
        // at the end.
        own.Seek(6);
        char buffer[8];
        EXPECT_EQ(std::string(buffer, own.Read(buffer, sizeof buffer)), "6789");
        EXPECT_EQ(own.Position(), 10u);
    }
    {
        platform::File own(dir / "own.log", platform::File::Mode::Append);
        // Append opens positioned at the current end, 10.
        EXPECT_EQ(own.Position(), 10u);
        own.Write("ab", 2);
    }
    EXPECT_EQ(dir.Read("own.log"), "0123456789ab");
    platform::File(dir / "own.log", platform::File::Mode::CreateTruncate).Write("new", 3);
    EXPECT_EQ(dir.Read("own.log"), "new");
    platform::ForceDirectories(dir / "folder");
    // ReadOwn, Append and CreateTruncate each refuse a folder at the name with an error naming it.
    for (const auto mode : {platform::File::Mode::ReadOwn, platform::File::Mode::Append,
                            platform::File::Mode::CreateTruncate})
        EXPECT_IO_ERROR_NAMING(platform::File(dir / "folder", mode), dir / "folder");
}

TEST(File, OpenErrorsNameThePath) {
    TempDir dir;
    EXPECT_IO_ERROR_NAMING(platform::File(dir / "missing.bin", platform::File::Mode::ReadDenyWrite), dir / "missing.bin");
    // When the parent folder is missing, the error names that folder.
    EXPECT_IO_ERROR_NAMING(platform::File(dir / "no folder/x.bin", platform::File::Mode::CreateTruncate),
                           dir / "no folder");
}

}  // namespace
