// The hosts file is replaced, not rewritten: what POSIX shows of that.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::ReadFileBytes;
using testing_support::RecordingView;
using testing_support::TempDir;

TEST(PatchHostsFilePosix, ReplacesTheFileInOneStepKeepingItsMode) {
    TempDir folder;
    const std::string before = "127.0.0.1 localhost\r\n";
    folder.Write("hosts", before);
    ASSERT_EQ(chmod((folder / "hosts").c_str(), 0640), 0);
    // A second name for the old file: a file truncated and rewritten in place shows the new
    // text under both names, a replaced one only under its own.
    ASSERT_EQ(link((folder / "hosts").c_str(), (folder / "old-hosts").c_str()), 0);

    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.PatchHostsFile({"10.0.0.1|login.game.net"}, folder / "hosts");

    EXPECT_EQ(folder.Read("old-hosts"), before);
    EXPECT_NE(folder.Read("hosts"), before);
    struct stat info;
    ASSERT_EQ(stat((folder / "hosts").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}
