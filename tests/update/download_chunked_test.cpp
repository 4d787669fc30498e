// A chunked body that breaks off before its last chunk. libcurl tells it from a complete one;
// WinINet ends it like a complete body, so there only bodies of announced length are checked.
#include <gtest/gtest.h>

#include "platform/Http.h"
#include "tests/support/HttpServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::HttpServer;

namespace {
struct NullSink : platform::HttpSink {
    void BeginAnswer(const platform::HttpAnswer&) override {}
    void Write(const void*, size_t) override {}
};
}  // namespace

TEST(DownloadChunked, ABrokenOffChunkedBodyIsAFailedDownloadWithNoFile) {
    HttpServer server;
    testing_support::TempDir dir;
    testing_support::RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    bool ok = true;
    testing_support::RunOnWorkerThread(mailbox, [&] { ok = worker.DownloadFile(server.BaseUrl() + "_test/drop", dir / "out.bz2", 5000); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(dir.Exists("out.bz2"));
    EXPECT_EQ(view.Steps().back(), "SetFileProgress(0)");
}

TEST(DownloadChunked, TheTransferSaysWhy) {
    HttpServer server;
    NullSink sink;
    const std::string url = server.BaseUrl() + "_test/drop";
    const platform::HttpResult result = platform::HttpGet(url, sink);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Outcome, platform::HttpOutcome::CutShort);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.Error, "transfer closed with outstanding read data remaining: " + url);
}

// Without a validator no record can go beside the part, and without one no later run could
// continue it: nothing stays.
TEST(DownloadChunked, ABrokenOffArchiveWithoutAValidatorLeavesNothing) {
    HttpServer server;
    testing_support::TempDir dir;
    testing_support::RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    GFilesThread::Fetch fetched = GFilesThread::Fetch::Complete;
    testing_support::RunOnWorkerThread(mailbox, [&] { fetched = worker.DownloadArchive(server.BaseUrl() + "_test/drop", dir / "out.bz2", 5000); });
    EXPECT_EQ(fetched, GFilesThread::Fetch::CutShort);
    EXPECT_FALSE(dir.Exists("out.bz2"));
}
