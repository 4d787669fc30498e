// A server that keeps a run waiting: each request gives up within its time limit, the file fails
// like any broken download and the game folder keeps its old file; a stop ends a transfer under
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/ShortLimits.h"
#include "platform/Http.h"
#include "platform/HttpSession.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::HttpServer;
using testing_support::ListText;
using testing_support::Md5Hex;
using testing_support::RecordingView;
using testing_support::ScopedCurrentDir;
using testing_support::TempDir;

namespace {

const std::string Old = "the old file";
const std::string New = "the new file, as listed";

// A list at /_test/files.lst.bz2 whose one file, "<mode>\a.dat", is fetched from that mode's
// route; the base URL of the run.
std::string ServeListFor(HttpServer& server, const std::string& mode) {
    ListText list;
    // The size of the bodies the hostile routes announce: only time may end them.
    list.Critical.push_back(mode + "\\a.dat|" + Md5Hex(New) + "|" + std::to_string(HttpServer::TrickleLength));
    server.Serve("/_test/files.lst.bz2", testing_support::Bz2Compress(list.Text()));
    return server.BaseUrl() + "_test/";
}

}  // namespace

TEST(TimeLimits, ARunAgainstAServerThatKeepsItWaitingFailsAndLeavesTheGameFile) {
    HttpServer server;
    for (const char* mode : {"silent", "stall", "trickle"}) {
        SCOPED_TRACE(mode);
        const std::string base = ServeListFor(server, mode);
        TempDir game;
        game.Write(std::string(mode) + "/a.dat", Old);
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        worker.UseHttpLimits(testing_support::ShortLimits());
        worker.BaseUrl = base;
        worker.Revision = 5;
        {
            ScopedCurrentDir inGame(game.Path());
            worker.Execute();
        }
        EXPECT_EQ(view.Status(), "Update Failed");
        EXPECT_EQ(worker.FatalError, "");
        EXPECT_EQ(game.Read(std::string(mode) + "/a.dat"), Old);
        ASSERT_EQ(worker.Http().Failures().size(), 1u);
        const std::string failure = worker.Http().Failures()[0];
        EXPECT_NE(failure.find(base + mode + "/a.dat.bz2"), std::string::npos) << failure;
    }
}

TEST(TimeLimits, TerminateEndsADownloadUnderWay) {
    HttpServer server;
    const std::string base = ServeListFor(server, "trickle");
    TempDir game;
    game.Write("trickle/a.dat", Old);
    ScopedCurrentDir inGame(game.Path());
    RecordingView view;
    QueuedMailbox mailbox;
    // The product's limits, which a byte every TricklePause keeps: only the stop ends the body.
    GFilesThread worker(view, mailbox);
    worker.BaseUrl = base;
    worker.Revision = 5;
    bool ended = false;
    worker.OnTerminate = [&] { ended = true; };
    worker.Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Requests("/_test/trickle/a.dat.bz2") == 0 && std::chrono::steady_clock::now() < deadline) {
        mailbox.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.Requests("/_test/trickle/a.dat.bz2"), 1);
    worker.Terminate();
    const bool endedSoon = mailbox.RunUntil([&] { return ended; }, std::chrono::seconds(10));
    server.ReleaseHostile();  // lets a run that did not stop end before the checks below
    mailbox.RunUntil([&] { return ended; });
    worker.WaitFor();
    EXPECT_TRUE(endedSoon) << "the stop did not reach the transfer";
    EXPECT_EQ(game.Read("trickle/a.dat"), Old);
    // The transfer ended unfinished, whether the stop reached it through the session or through
    // the work ahead of the loop (when the loop had not yet come to the file, the run ends as a
    // stopped run does, without "Update Failed").
    const std::vector<std::string> failures = worker.Http().Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(base + "trickle/a.dat.bz2"), std::string::npos) << failures[0];
}
