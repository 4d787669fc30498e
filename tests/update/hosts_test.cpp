/*
 * Drives GFilesThread::PatchHostsFile over a hosts file in a temporary folder and checks which
 * list mappings count as present, which conflicting lines get a leading '#', and what goes into
 * the marked block appended for the rest. Each case starts with its own folder, view, mailbox and
 * worker, so nothing carries over between cases. When a change is due, the status shows Applying
 * and then Changed, a backup holds the exact earlier bytes, and no working file is left behind.
 * When nothing is due, the file, the view and the folder stay as they were. Further tests cover a
 * missing file, a throwing status step, a blocked working name, the order of status and write, and
 * a backup taken only once.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Files.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::FilesBelow;
using testing_support::RecordingView;
using testing_support::TempDir;

namespace {

// The steps as RecordingView records them, ShowStatus(text); the text inside Changed is also what
// worker.Status must hold after a change.
const std::string Applying = "ShowStatus(Applying changes to Hosts)";
const std::string Changed = "ShowStatus(Hosts file chamged)";
// Every expected rewritten text ends with Open, then the added mappings, each as address TAB name
// CR LF, then Close.
const std::string Open = "#-------- Added by Torvane --------\r\n";
const std::string Close = "#-----------------\r\n";

// One table row: the starting bytes, the list's entries as address|name pairs, and the expected
// bytes.
struct HostsCase {
    const char* name;
    std::string before;               // the hosts file
    std::vector<std::string> lines;   // the list's "hosts" section
    // An empty after also means no status step may be shown and no backup may appear.
    std::string after;                // "" when the file must stay byte for byte
};

}  // namespace

// The rows show the matching rules. A line counts as present when it starts with the address
// followed by a blank or TAB and contains the name, even inside a longer name. Any other
// uncommented line containing the name is commented out, and only the last line naming the host
// decides. Entries with no '|' address, FAIL, or a control character in a field add nothing.
TEST(PatchHostsFile, AlignsTheHostsFile) {
    const HostsCase cases[] = {
        {"address followed by a blank is present",
         "127.0.0.1 localhost\r\n10.0.0.1 login.game.net\r\n", {"10.0.0.1|login.game.net"}, ""},
        {"address followed by a TAB is present",
         "10.0.0.1\tlogin.game.net\r\n", {"10.0.0.1|login.game.net"}, ""},
        {"address at the line end does not count",
         "login.game.net 10.0.0.1\r\n", {"10.0.0.1|login.game.net"},
         "#login.game.net 10.0.0.1\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"conflicting line is commented out and the mapping appended",
         "127.0.0.1 localhost\r\n192.168.0.5 login.game.net\r\n", {"10.0.0.1|login.game.net"},
         "127.0.0.1 localhost\r\n#192.168.0.5 login.game.net\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"a longer name containing the host names it",
         "192.168.0.5 login.game.net.example\r\n", {"10.0.0.1|login.game.net"},
         "#192.168.0.5 login.game.net.example\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"a longer name with the right address counts as present",
         "10.0.0.1 eu-login.game.net\r\n", {"10.0.0.1|login.game.net"}, ""},
        {"missing host is appended; comments are not looked at",
         "127.0.0.1 localhost\r\n# 10.0.0.1 login.game.net\r\n", {"10.0.0.1|login.game.net"},
         "127.0.0.1 localhost\r\n# 10.0.0.1 login.game.net\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"the last line naming the host decides, and nothing is written",
         "192.168.0.5 login.game.net\r\n10.0.0.1 login.game.net\r\n", {"10.0.0.1|login.game.net"}, ""},
        {"a conflict after the right mapping comments it and adds it again",
         "10.0.0.1 login.game.net\r\n192.168.0.5 login.game.net\r\n", {"10.0.0.1|login.game.net"},
         "10.0.0.1 login.game.net\r\n#192.168.0.5 login.game.net\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"FAIL section leaves the file alone", "  127.0.0.1 localhost  \r\n", {"FAIL"}, ""},
        {"entries without an address are skipped", "127.0.0.1 localhost\r\n", {"login.game.net"}, ""},
        {"only the missing mappings go into the block",
         "10.0.0.1 login.game.net\r\n", {"10.0.0.1|login.game.net", "10.0.0.2|game.game.net"},
         "10.0.0.1 login.game.net\r\n" + Open + "10.0.0.2\tgame.game.net\r\n" + Close},
        {"lines are trimmed when the file is rewritten, LF becomes CR LF",
         "  127.0.0.1   localhost \t\n\n\t192.168.0.5 login.game.net\n", {"10.0.0.1|login.game.net"},
         "127.0.0.1   localhost\r\n\r\n#192.168.0.5 login.game.net\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"untrimmed lines stay when nothing is added",
         "  127.0.0.1   localhost \t\n10.0.0.1 login.game.net \n", {"10.0.0.1|login.game.net"}, ""},
        {"an earlier block stays; a new one is added for what is missing again",
         "127.0.0.1 localhost\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close,
         {"10.0.0.1|login.game.net", "10.0.0.2|game.game.net"},
         "127.0.0.1 localhost\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close + Open +
             "10.0.0.2\tgame.game.net\r\n" + Close},
        {"empty hosts file", "", {"10.0.0.1|login.game.net"}, Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
        {"a mapping with a control character inside a field is skipped",
         "127.0.0.1 localhost\r\n",
         {"10.0.0.1|login\rgame.net", "10.0.0.1|log\x7fin.net", "10.0.\t0.2|game.net", "10.0.0.3|ok.net"},
         "127.0.0.1 localhost\r\n" + Open + "10.0.0.3\tok.net\r\n" + Close},
        {"only control-character mappings: nothing is written",
         "127.0.0.1 localhost\r\n", {"10.0.0.1|login.game.net\r\n10.6.6.6 bank.example"}, ""},
        {"a lone CR ends a line too", "127.0.0.1 localhost\r192.168.0.5 login.game.net",
         {"10.0.0.1|login.game.net"},
         "127.0.0.1 localhost\r\n#192.168.0.5 login.game.net\r\n" + Open + "10.0.0.1\tlogin.game.net\r\n" + Close},
    };
    // A fresh folder, view, mailbox and worker for every row, so a backup file or status from one
    // row cannot show up in the next.
    for (const HostsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        folder.Write("hosts", c.before);
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);

        // The path is given directly, so the test never depends on where PatchHosts would look for
        // the system file.
        worker.PatchHostsFile(c.lines, folder / "hosts");

        // No change due: the bytes come back exactly as written, untrimmed lines and bare LF
        // endings included, and the folder holds only the hosts file.
        if (c.after.empty()) {
            EXPECT_EQ(folder.Read("hosts"), c.before);
            EXPECT_EQ(view.Steps(), std::vector<std::string>{});
            EXPECT_EQ(FilesBelow(folder.Path()), std::vector<std::string>{"hosts"});
        } else {
            EXPECT_EQ(folder.Read("hosts"), c.after);
            // Exactly two status steps, in this order; TheStatusFramesTheWrite checks what the
            // file holds at each one.
            EXPECT_EQ(view.Steps(), (std::vector<std::string>{Applying, Changed}));
            EXPECT_EQ(worker.Status, "Hosts file chamged");
            // The earlier text, byte for byte, and no working file left behind.
            EXPECT_EQ(FilesBelow(folder.Path()), (std::vector<std::string>{"hosts", "hosts.torvane-backup"}));
            // The backup is the untrimmed original with its own line endings, not the rewritten CR
            // LF text.
            EXPECT_EQ(folder.Read("hosts.torvane-backup"), c.before);
        }
    }
}

// With no hosts file the patch must throw platform::IoError whose message contains the full path,
// and it must not create the file.
TEST(PatchHostsFile, MissingHostsFileRaisesIoErrorNamingIt) {
    TempDir folder;
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    try {
        worker.PatchHostsFile({"10.0.0.1|login.game.net"}, folder / "hosts");
        // Reached only when PatchHostsFile returned without throwing.
        FAIL() << "no error";
    } catch (const platform::IoError& e) {
        EXPECT_NE(std::string(e.what()).find(folder / "hosts"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(folder.Exists("hosts"));
}

// A failure between reading and writing must not cost the system its hosts file: nothing is
// truncated before the new text is complete.
TEST(PatchHostsFile, FailedStatusStepLeavesTheFileWhole) {
    TempDir folder;
    const std::string before = "127.0.0.1 localhost\r\n192.168.0.5 login.game.net\r\n";
    folder.Write("hosts", before);
    RecordingView view;
    // The Applying step comes after the file has been read and before the new text is in place, so
    // throwing there checks that the exception leaves PatchHostsFile with the old file intact.
    view.BeforeStep = [](const std::string& step) {
        if (step == Applying)
            throw std::runtime_error("the window is gone");
    };
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);

    EXPECT_THROW(worker.PatchHostsFile({"10.0.0.1|login.game.net"}, folder / "hosts"), std::runtime_error);
    // The conflicting line is still uncommented: nothing was written before the failure.
    EXPECT_EQ(folder.Read("hosts"), before);
}

// Runs only where platform::WindowsDirectory() is empty. PatchHosts then has no hosts path, so it
// must neither show a step nor change Status.
TEST(PatchHosts, WithoutAWindowsFolderDoesNothing) {
    if (!platform::WindowsDirectory().empty())
        GTEST_SKIP() << "this system has a Windows folder";
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    // A preset Status shows whether PatchHosts wrote one.
    worker.Status = "before";
    worker.PatchHosts({"10.0.0.1|login.game.net"});
    EXPECT_EQ(view.Steps(), std::vector<std::string>{});
    EXPECT_EQ(worker.Status, "before");
}

namespace {

// One patch of folder/hosts that adds a mapping.
void AddMapping(const TempDir& folder, const std::string& line, RecordingView& view) {
    // The mailbox and worker are new on every call, but the view is the caller's, so the steps of
    // several patches collect in one RecordingView.
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.PatchHostsFile({line}, folder / "hosts");
}

}  // namespace

// The new text goes to a file of its own and replaces the hosts file in one step: a crash or a
// full disk while it is written leaves the old file whole. Shown here by a failing write (the
// working name is taken by a folder): the hosts file was never opened for writing.
TEST(PatchHostsFile, AFailedWriteLeavesTheOldFileWhole) {
    TempDir folder;
    const std::string before = "127.0.0.1 localhost\r\n192.168.0.5 login.game.net\r\n";
    folder.Write("hosts", before);
    // A file inside the working name turns that name into a non-empty folder, so the new text
    // cannot be written there and the replacement cannot happen.
    folder.Write("hosts.torvane-part/blocker", "");
    RecordingView view;
    // The IoError must escape after Applying was shown and before Changed.
    EXPECT_THROW(AddMapping(folder, "10.0.0.1|login.game.net", view), platform::IoError);
    EXPECT_EQ(folder.Read("hosts"), before);
    EXPECT_EQ(view.Steps(), std::vector<std::string>{Applying});
}

// While the new text is written the status says so; once it is there, the status says that.
TEST(PatchHostsFile, TheStatusFramesTheWrite) {
    TempDir folder;
    const std::string before = "127.0.0.1 localhost\r\n";
    folder.Write("hosts", before);
    RecordingView view;
    std::vector<std::string> seen;
    // The hook reads the hosts file just before each step is shown. The recorded pair proves the
    // old text is still whole at Applying and the new text is already complete at Changed.
    view.BeforeStep = [&](const std::string& step) { seen.push_back(step + ": " + folder.Read("hosts")); };
    AddMapping(folder, "10.0.0.1|login.game.net", view);
    const std::string after = before + Open + "10.0.0.1\tlogin.game.net\r\n" + Close;
    EXPECT_EQ(seen, (std::vector<std::string>{Applying + ": " + before, Changed + ": " + after}));
}

// The copy is the file before the first change; later changes leave it alone.
TEST(PatchHostsFile, TheBackupIsTakenTheFirstTimeOnly) {
    TempDir folder;
    // Leading and trailing blanks and a bare LF make this text differ from anything the patch
    // writes, so the backup's bytes show which version was kept.
    const std::string first = "  127.0.0.1 localhost \n";
    folder.Write("hosts", first);
    RecordingView view;
    AddMapping(folder, "10.0.0.1|login.game.net", view);
    const std::string second = folder.Read("hosts");
    // The second patch changes the file again but must leave the backup holding the first text.
    AddMapping(folder, "10.0.0.2|game.game.net", view);
    // The first block stays in place, and a second block holding only the new mapping follows it.
    EXPECT_EQ(folder.Read("hosts"), second + Open + "10.0.0.2\tgame.game.net\r\n" + Close);
    EXPECT_EQ(folder.Read("hosts.torvane-backup"), first);
    EXPECT_EQ(FilesBelow(folder.Path()), (std::vector<std::string>{"hosts", "hosts.torvane-backup"}));
}
