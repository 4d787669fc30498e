/*
 * Checks DeleteFolder on a temporary tree. It must remove a whole folder even when a file inside
 * has lost its write permission, leave what is beside it, and return false for a folder that is
 * not there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data/Misc.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(DeleteFolder, RemovesATreeWithAReadOnlyFile) {
    TempDir dir;
    dir.Write("backup/system/l2.exe", "old program");
    dir.Write("backup/system/textures/sky.utx", "old texture");
    dir.Write("backup/readme.txt", "keep me read-only");
    dir.Write("keep.txt", "outside");
    // Every write bit is removed from the file, so the deletion has to cope with a read-only
    // member.
    fs::permissions(dir / "backup/readme.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Proves the file really is read-only, or the test would pass without exercising that case.
    ASSERT_EQ(fs::status(dir / "backup/readme.txt").permissions() & fs::perms::owner_write, fs::perms::none);

    EXPECT_TRUE(DeleteFolder(dir / "backup"));

    EXPECT_FALSE(dir.Exists("backup"));
    EXPECT_EQ(dir.Read("keep.txt"), "outside");
}

TEST(DeleteFolder, MissingFolderIsLeftAlone) {
    TempDir dir;
    // A missing folder is reported as false and is not created.
    EXPECT_FALSE(DeleteFolder(dir / "backup"));
    EXPECT_FALSE(dir.Exists("backup"));
    EXPECT_TRUE(platform::DirectoryExists(dir.Path()));
}

}  // namespace
