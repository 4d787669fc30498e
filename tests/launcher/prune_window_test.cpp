// The launcher's window patches a folder where the new list renames one file and drops another
// with "Prune|1": the renamed file is copied from its old copy, nothing of it is fetched, and
// both files the list no longer names go.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"

namespace launcher_testing {
namespace {

class PruneWindow : public LauncherTest {
protected:
    SampleSite site;
};

TEST_F(PruneWindow, ARenamedFileIsCopiedAndTheDroppedOnesGo) {
    const std::string texture(200000, 't');
    site.Publish("system\\l2.exe", "the game program");
    site.Publish("textures\\old.utx", texture);
    site.Publish("maps\\gone.unr", std::string(3000, 'g'));
    site.PublishList(1, {"system\\l2.exe"}, {"textures\\old.utx", "maps\\gone.unr"});
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    ASSERT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    ASSERT_TRUE(game.Exists("torvane.files"));
    game.Write("screenshots\\shot1.bmp", "the player's own");

    // The next publish: the texture under another name, the map gone.
    site.Publish("textures\\new.utx", texture);
    site.Prune(true);
    site.PublishList(2, {"system\\l2.exe"}, {"textures\\new.utx"});
    Click(*fMain, fMain->ImgBtn2);
    ASSERT_TRUE(WaitForRun(2));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_EQ(game.Read("textures\\new.utx"), texture);
    EXPECT_EQ(site.Server().Requests(site.ArchivePath("textures\\new.utx")), 0);
    EXPECT_FALSE(game.Exists("textures\\old.utx"));
    EXPECT_FALSE(game.Exists("maps\\gone.unr"));
    EXPECT_TRUE(game.Exists("maps")) << "a folder left empty stays";
    EXPECT_EQ(game.Read("screenshots\\shot1.bmp"), "the player's own");
    EXPECT_EQ(game.Read("system\\l2.exe"), "the game program");
    const std::string log = game.Read("torvane.log");
    for (const char* line : {"copied: textures\\new.utx from textures\\old.utx\r\n", "removed: textures\\old.utx\r\n",
                             "removed: maps\\gone.unr\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // The window showed the copy as such.
    bool copied = false;
    for (const StatusSeen& seen : fMain->Seen)
        copied = copied || seen.status == "Copied textures\\new.utx";
    EXPECT_TRUE(copied);
}

}  // namespace
}  // namespace launcher_testing
