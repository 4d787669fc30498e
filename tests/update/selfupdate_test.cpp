// The self-update up to the point where the batch would be started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingView.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using namespace testing_support;

namespace {

const std::string OldProgram = "updater program, build 1";
const std::string NewProgram = "updater program, build 2";

// One UpdateSelf in a game folder holding the old program, against site.
struct SelfUpdateRun {
    explicit SelfUpdateRun(const UpdateSite& site) : worker(view, mailbox) {
        game.Write("updater.exe", OldProgram);
        worker.GameDir = game.Path();
        worker.BaseUrl = site.BaseUrl();
        worker.Status = "before";
    }
    void Run(const std::string& entry) {
        ScopedCurrentDir inGame(game.Path());
        worker.UpdateSelf(entry);
    }

    TempDir game;
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker;
};

}  // namespace

TEST(UpdateSelf, EqualDigestStartsNoDownload) {
    UpdateSite site;
    site.Publish("updater.exe", NewProgram);
    SelfUpdateRun run(site);

    run.Run("updater.exe|" + Md5Hex(OldProgram) + "|100");

    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 0);
    EXPECT_EQ(run.worker.Status, "before");
    EXPECT_EQ(FilesBelow(run.game.Path()), std::vector<std::string>{"updater.exe"});
}

TEST(UpdateSelf, NameThatIsNotBareIsRefusedBeforeAnyDownload) {
    const std::vector<std::string> names = {
        "sub\\updater.exe", "sub/updater.exe", "C:updater.exe", "up\"dater.exe", "a&b.exe", "a<b.exe",
        "a>b.exe", "a^b.exe", "a%PATH%b.exe", std::string("up\tdater.exe"), std::string("up\x01" "dater.exe"),
        // Not a file of the game folder: "del <GameDir>\.." would empty the folder above.
        ".", "..", "...", ". .",
        // Devices: the batch would delete or rename one.
        "con.txt", "LPT0", "COM0.exe", "CONIN$", "conout$.exe", "CLOCK$", "COM\xB9.exe", "lpt\xB3",
        // Windows drops a trailing dot or blank; DEL is a control character too.
        "updater.exe.", "updater.exe ", "up\x7f" "dater.exe",
        // Names the run keeps for its own working files.
        "updater.exe.torvane-part", "files.lst",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Nothing published: the server counts every request, answered or not.
        UpdateSite site;
        SelfUpdateRun run(site);

        run.Run(name + "|" + Md5Hex(NewProgram) + "|100");

        EXPECT_EQ(site.ArchiveRequests(name), 0);
        EXPECT_EQ(run.worker.Status, "Update Failed");
        EXPECT_EQ(FilesBelow(run.game.Path()), std::vector<std::string>{"updater.exe"});
        EXPECT_EQ(run.game.Read("updater.exe"), OldProgram);
    }
}

TEST(UpdateSelf, DownloadFailureIsSilent) {
    UpdateSite site;  // nothing published
    SelfUpdateRun run(site);

    run.Run("updater.exe|" + Md5Hex(NewProgram) + "|100");

    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 1);
    EXPECT_EQ(run.worker.Status, "before");
    EXPECT_EQ(run.view.Steps(), (std::vector<std::string>{"SetFileProgress(0)"}));
    EXPECT_EQ(FilesBelow(run.game.Path()), std::vector<std::string>{"updater.exe"});
}

TEST(UpdateSelf, NewProgramWithAnotherDigestIsRefused) {
    UpdateSite site;
    site.Publish("updater.exe", NewProgram);
    SelfUpdateRun run(site);

    run.Run("updater.exe|" + Md5Hex("the program the list meant") + "|100");

    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 1);
    EXPECT_EQ(run.worker.Status, "Update Failed");
    EXPECT_FALSE(run.game.Exists("Update.bat"));
    EXPECT_EQ(run.game.Read("updater.exe"), OldProgram);
    // The unchecked program is not left for a later batch to swap in.
    EXPECT_EQ(FilesBelow(run.game.Path()), std::vector<std::string>{"updater.exe"});
}

TEST(UpdateSelf, ArchiveThatIsNoBzip2Fails) {
    UpdateSite site;
    site.PublishRaw("updater.exe.bz2", "<html>not found</html>");
    SelfUpdateRun run(site);

    run.Run("updater.exe|" + Md5Hex(NewProgram) + "|100");

    EXPECT_EQ(run.worker.Status, "Update Failed");
    EXPECT_FALSE(run.game.Exists("Update.bat"));
    EXPECT_FALSE(run.game.Exists("updater.exe.bz2"));
    EXPECT_EQ(run.game.Read("updater.exe"), OldProgram);
}

TEST(UpdateSelf, NotAllowedDoesNothing) {
    UpdateSite site;
    site.Publish("updater.exe", NewProgram);
    SelfUpdateRun run(site);
    run.worker.SelfUpdateAllowed = false;

    run.Run("updater.exe|" + Md5Hex(NewProgram) + "|100");

    EXPECT_EQ(site.ArchiveRequests("updater.exe"), 0);
    EXPECT_EQ(run.worker.Status, "before");
    EXPECT_EQ(FilesBelow(run.game.Path()), std::vector<std::string>{"updater.exe"});
}
