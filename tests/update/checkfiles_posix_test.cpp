// The file check against what only a POSIX folder holds in a file's place: a FIFO, a device.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "tests/support/QueuedLines.h"

using testing_support::QueuedLines;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;

namespace {

const std::string EmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";  // zero bytes

}  // namespace

TEST(CheckFilesPosix, OnlyRegularFilesHaveAFingerprint) {
    // Each one, listed with the digest of zero bytes, matched it before: nothing could be read.
    // The FIFO, opened for reading, waited for a writer for ever.
    TempDir game;
    ASSERT_EQ(mkfifo((game / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (game / "null").c_str()), 0);
    ASSERT_EQ(symlink("pipe", (game / "to-pipe").c_str()), 0);
    ASSERT_EQ(mkdir((game / "folder").c_str(), 0700), 0);
    game.Write("empty.dat", "");
    const std::vector<std::string> lines = {
        "pipe|" + EmptyMd5 + "|1", "null|" + EmptyMd5 + "|1", "to-pipe|" + EmptyMd5 + "|1",
        "folder|" + EmptyMd5 + "|1", "empty.dat|" + EmptyMd5 + "|1",
    };
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.GameDir = game.Path();
    RunOnWorkerThread(mailbox, [&] { worker.CheckFiles(lines); });
    EXPECT_EQ(QueuedLines(worker.Queue), std::vector<std::string>(lines.begin(), lines.end() - 1));
}
