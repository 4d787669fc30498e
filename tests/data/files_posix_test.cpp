#include <gtest/gtest.h>

#include "platform/Files.h"

namespace {

TEST(PosixFiles, NoWindowsFolder) { EXPECT_EQ(platform::WindowsDirectory(), ""); }

TEST(PosixFiles, BackslashIsNoSeparator) {
    EXPECT_EQ(platform::ParentDirectory("game/sys\\l2.exe"), "game");
    EXPECT_EQ(platform::ParentDirectory("sys\\l2.exe"), "");
}

}  // namespace
