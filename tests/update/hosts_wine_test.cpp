// The hosts step on the Windows folder's own hosts file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Files.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using namespace testing_support;

namespace {

std::string EtcFolder() { return platform::WindowsDirectory() + "\\system32\\drivers\\etc\\"; }

// Puts a file back as it was (or removes it when there was none) at the end of a test.
class RestoredFile {
public:
    explicit RestoredFile(std::string path) : path_(std::move(path)), existed_(platform::FileExists(path_)) {
        if (existed_)
            contents_ = ReadFileBytes(path_);
    }
    ~RestoredFile() {
        if (existed_)
            WriteFileBytes(path_, contents_);
        else
            platform::RemoveFile(path_);
    }
    RestoredFile(const RestoredFile&) = delete;
    RestoredFile& operator=(const RestoredFile&) = delete;

private:
    std::string path_;
    bool existed_;
    std::string contents_;
};

const std::string Before = "127.0.0.1 localhost\r\n192.168.0.5 login.game.net\r\n";
const std::string After = "127.0.0.1 localhost\r\n#192.168.0.5 login.game.net\r\n"
                          "#-------- Added by Torvane --------\r\n10.0.0.1\tlogin.game.net\r\n#-----------------\r\n";

// The hosts step of a new worker, outside any run; the status it showed.
std::string PatchHostsOnce(const TStringList& lines) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.PatchHosts(lines);
    return view.Status();
}

// A run in gameFolder of a list that patches the hosts file (ModHosts 1) with one mapping.
RunOutcome RunPatchingHosts(const std::string& gameFolder) {
    UpdateSite site;
    ListText list;
    list.ModHosts = "1";
    list.Hosts = {"10.0.0.1|login.game.net"};
    site.PublishList(list.Text());
    return RunUpdate(gameFolder, site, RunSettings());
}

}  // namespace

// The whole set runs in one test: the files are the system's, shared by every test program.
TEST(PatchHostsUnderWindows, EditsTheSystemHostsFile) {
    ASSERT_FALSE(platform::WindowsDirectory().empty());
    const std::string hosts = EtcFolder() + "hosts";
    const std::string msn = EtcFolder() + "hosts.msn";
    RestoredFile keepHosts(hosts);
    RestoredFile keepMsn(msn);
    RestoredFile keepBackup(hosts + ".torvane-backup");
    RestoredFile keepMsnBackup(msn + ".torvane-backup");
    platform::ForceDirectories(EtcFolder());
    platform::RemoveFile(msn);
    platform::RemoveFile(hosts + ".torvane-backup");
    platform::RemoveFile(msn + ".torvane-backup");

    {
        SCOPED_TRACE("hosts");
        WriteFileBytes(hosts, Before);
        const std::string status = PatchHostsOnce({"10.0.0.1|login.game.net"});
        EXPECT_EQ(ReadFileBytes(hosts), After);
        EXPECT_EQ(status, "Hosts file chamged");
        // The file before the first change stays beside it; no working file is left.
        EXPECT_EQ(ReadFileBytes(hosts + ".torvane-backup"), Before);
        EXPECT_FALSE(platform::FileExists(hosts + ".torvane-part"));
    }
    {
        SCOPED_TRACE("the replaced file keeps its attributes; the backup is not taken again");
        WriteFileBytes(hosts, Before);
        const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        ASSERT_TRUE(SetFileAttributesA(hosts.c_str(), attributes));
        ASSERT_EQ(GetFileAttributesA(hosts.c_str()), attributes);
        PatchHostsOnce({"10.0.0.2|game.game.net"});
        EXPECT_EQ(GetFileAttributesA(hosts.c_str()), attributes);
        SetFileAttributesA(hosts.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ReadFileBytes(hosts),
                  Before + "#-------- Added by Torvane --------\r\n10.0.0.2\tgame.game.net\r\n#-----------------\r\n");
        EXPECT_EQ(ReadFileBytes(hosts + ".torvane-backup"), Before);
    }
    {
        SCOPED_TRACE("hosts.msn comes first when it exists");
        WriteFileBytes(hosts, Before);
        WriteFileBytes(msn, Before);
        PatchHostsOnce({"10.0.0.1|login.game.net"});
        EXPECT_EQ(ReadFileBytes(msn), After);
        EXPECT_EQ(ReadFileBytes(hosts), Before);
        EXPECT_EQ(ReadFileBytes(msn + ".torvane-backup"), Before);
        platform::RemoveFile(msn);
    }
    {
        SCOPED_TRACE("a run with ModHosts 1");
        WriteFileBytes(hosts, Before);
        TempDir game;
        const RunOutcome run = RunPatchingHosts(game.Path());
        EXPECT_EQ(ReadFileBytes(hosts), After);
        // With nothing queued the status is cleared again.
        EXPECT_EQ(VisibleSteps(run.Steps),
                  (std::vector<std::string>{"LockButtons()", Shown("Downloading updates list"), Shown(""),
                                            Shown("Applying changes to Hosts"), Shown("Hosts file chamged"),
                                            Shown(""), "UnlockButtons()"}));
    }
    {
        SCOPED_TRACE("a run whose hosts file cannot be read");
        platform::RemoveFile(hosts);
        TempDir game;
        const RunOutcome run = RunPatchingHosts(game.Path());
        EXPECT_EQ(run.Status, "Update Failed");
        EXPECT_FALSE(run.ButtonsLocked);
        EXPECT_NE(run.FatalError.find("hosts"), std::string::npos) << run.FatalError;
        EXPECT_FALSE(game.Exists("files.lst"));
        EXPECT_FALSE(platform::FileExists(hosts));
    }
}
