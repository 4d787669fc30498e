#include <gtest/gtest.h>
#include <windows.h>

#include "platform/Files.h"
#include "tests/data/ReadingOpeners.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Win32Files, WindowsFolder) {
    char expected[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryA(expected, MAX_PATH), 0u);
    EXPECT_EQ(platform::WindowsDirectory(), expected);
    EXPECT_TRUE(platform::DirectoryExists(platform::WindowsDirectory() + "\\system32"));
}

TEST(Win32Files, BothSlashesSeparate) {
    EXPECT_EQ(platform::ParentDirectory("C:\\game/system\\l2.exe"), "C:\\game/system");
    EXPECT_EQ(platform::ParentDirectory("C:\\game/system"), "C:\\game");
    EXPECT_EQ(platform::LocalPath("system\\l2.exe"), "system\\l2.exe");
}

// Files that include windows.h see the routines under the "A" names of its macros.
TEST(Win32Files, NamesTakenByWindowsMacrosStillWork) {
    const std::string saved = platform::CurrentDirectory();
    platform::SetCurrentDirectory(platform::WindowsDirectory());
    EXPECT_EQ(platform::CurrentDirectory(), platform::WindowsDirectory());
    platform::SetCurrentDirectory(saved);
    EXPECT_EQ(platform::CurrentDirectory(), saved);
}

// A device opens as a file does but is refused; a folder does not open to be read at all.
TEST(Win32Files, ReadingWholeRefusesWhatIsNoFile) {
    testing_support::TempDir dir;
    for (const testing_support::ReadingOpener& opener : testing_support::ReadingOpeners) {
        SCOPED_TRACE(opener.use);
        EXPECT_EQ(testing_support::OpenError(opener, "NUL"), std::string("cannot ") + opener.use + " NUL (not a file)");
        const std::string folder = dir.Path() + "folder";
        platform::ForceDirectories(folder);
        const std::string error = testing_support::OpenError(opener, folder);
        EXPECT_EQ(error.rfind("cannot open: " + folder + " (", 0), 0u) << error;
    }
}

}  // namespace
