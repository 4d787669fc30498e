/*
 * Checks the settings list that MakeSettings builds from a game folder and an update URL: eight
 * strings at fixed Setting indexes, the folder ending in exactly one backslash, and the news page
 * as the update URL plus index.html. Without arguments, the current directory and the built-in
 * server are used.
 */
#include "launcher/Settings.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Settings, EightEntriesAtTheirIndexes) {
    const TStringList settings = MakeSettings("C:\\Games\\Client", "http://127.0.0.1:8080/updater/c4/rus/");
    const TStringList expected{
        "C:\\Games\\Client\\",
        "http://127.0.0.1:8080/updater/c4/rus/index.html",
        "http://127.0.0.1:8080/updater/c4/rus/",
        "Lineage II",
        "0",
        "0",
        "0",
        "system\\l2.exe",
    };
    EXPECT_EQ(settings, expected);
    // Each index is checked on its own as well, so swapped Setting values fail here even when the
    // whole-list comparison still passes.
    EXPECT_EQ(settings[Setting::GameDir], expected[0]);
    EXPECT_EQ(settings[Setting::NewsUrl], expected[1]);
    EXPECT_EQ(settings[Setting::UpdateUrl], expected[2]);
    EXPECT_EQ(settings[Setting::ShortcutName], expected[3]);
    EXPECT_EQ(settings[Setting::ShortcutDone], expected[4]);
    EXPECT_EQ(settings[Setting::CreateBackup], expected[5]);
    EXPECT_EQ(settings[Setting::Revision], expected[6]);
    EXPECT_EQ(settings[Setting::GameExe], expected[7]);
}

TEST(Settings, DriveRootKeepsOneSeparator) {
    // A folder that already ends in a backslash gets none appended, so the drive root keeps a
    // single separator.
    EXPECT_EQ(MakeSettings("D:\\", "http://h/updater/c4/rus/")[Setting::GameDir], "D:\\");
}

TEST(Settings, GameFolderIsTheCurrentDirectoryAtStart) {
    testing_support::TempDir game;
    testing_support::ScopedCurrentDir enter(game.Path());
    const TStringList settings = MakeSettings();
    EXPECT_EQ(settings[Setting::GameDir], game.Path());
    EXPECT_EQ(settings[Setting::UpdateUrl], BuiltInUpdateUrl());
    EXPECT_EQ(settings[Setting::NewsUrl], BuiltInUpdateUrl() + "index.html");
}

// The configuration block holds the build's settings until configure-launcher rewrites it.
TEST(Settings, BuiltInServerComesFromTheBuildSettings) {
    EXPECT_EQ(BuiltInUpdateUrl(), TORVANE_UPDATE_URL);
}

TEST(Settings, BuiltInServerIsAnHttpUrlOfTheUpdaterPath) {
    const std::string url = BuiltInUpdateUrl();
    const std::string path = "/updater/c4/rus/";
    EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
    ASSERT_GT(url.size(), path.size() + 7) << url;
    EXPECT_EQ(url.substr(url.size() - path.size()), path) << url;
}

}  // namespace
