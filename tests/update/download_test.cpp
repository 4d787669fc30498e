// Fetching URLs from a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/HttpServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::HttpServer;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;

namespace {

// Passed as the limit wherever a test does not check limits, so no body here can reach it; only
// the limit test below gives a real bound.
constexpr uint64_t NoLimit = UINT64_MAX;

// About 600 KiB with every byte value: several reads, nothing a text mode could keep intact.
std::string BinaryBody() {
    std::string body;
    // A linear congruential step on a uint32_t wraps modulo 2^32, and the cast keeps bits 16 to 23
    // of each state as one byte, giving 600 * 1024 = 614400 bytes.
    uint32_t x = 99;
    for (int i = 0; i < 600 * 1024; ++i) {
        x = x * 1103515245 + 12345;
        body += static_cast<char>(x >> 16);
    }
    return body;
}

class DownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder's two files feed the tests: files.lst.bz2 holds the binary body, and the
        // redirect and folder-path cases both expect the short l2.exe.bz2 text.
        served.Write("files.lst.bz2", body);
        served.Write("system/l2.exe.bz2", "BZh9 tiny");
        server.ServeFolder(served.Path());
    }

    bool Download(const std::string& url, const std::string& file) {
        bool result = false;
        // The download runs through RunOnWorkerThread on the fixture's mailbox, and the lambda
        // hands its result back by reference once that call returns.
        RunOnWorkerThread(mailbox, [&] { result = worker.DownloadFile(url, dir / file, NoLimit); });
        return result;
    }

    // The file progress values shown, in order.
    std::vector<int64_t> Progress() const {
        // Each step looks like "SetFileProgress(614400)": substr(16) skips the 16-character
        // prefix, and stoll stops at the closing bracket.
        std::vector<int64_t> values;
        for (const std::string& step : view.StepsStartingWith("SetFileProgress("))
            values.push_back(std::stoll(step.substr(16)));
        return values;
    }

    // Declared first, so the body is built before SetUp writes it; worker is declared after view
    // and mailbox because it is constructed from them.
    const std::string body = BinaryBody();
    HttpServer server;
    TempDir served;
    TempDir dir;
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker{view, mailbox};
};

}  // namespace

TEST_F(DownloadFileTest, CopiesTheBodyExactly) {
    EXPECT_TRUE(Download(server.BaseUrl() + "files.lst.bz2", "files.lst.bz2"));
    EXPECT_EQ(dir.Read("files.lst.bz2"), body);
    EXPECT_EQ(server.Requests("/files.lst.bz2"), 1);
    EXPECT_EQ(view.OffThreadCalls(), 0);
}

TEST_F(DownloadFileTest, ReportsTheBytesReceivedAndEndsAtZero) {
    ASSERT_TRUE(Download(server.BaseUrl() + "files.lst.bz2", "a"));
    const std::vector<int64_t> progress = Progress();
    ASSERT_GE(progress.size(), 2u);
    // The value before last is the full byte count and the last is the reset to 0, so the loop
    // checks strict growth on every step except that reset.
    EXPECT_EQ(progress[progress.size() - 2], static_cast<int64_t>(body.size()));
    EXPECT_EQ(progress.back(), 0);
    for (size_t i = 1; i + 1 < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]);
    // At most one step per percent plus the final one and the reset, as nothing here is slow.
    EXPECT_LE(progress.size(), 102u);
    // Equal counts mean every step the view recorded was file progress.
    EXPECT_EQ(view.Steps().size(), progress.size()) << "a download shows nothing but file progress";
    EXPECT_EQ(worker.Value, 0);
}

TEST_F(DownloadFileTest, ASlowBodyShowsProgressOnTheWay) {
    // The slow body shows progress on the way only if the first value is below the full length,
    // before the final value reaches it.
    ASSERT_TRUE(Download(server.BaseUrl() + "_test/slow", "slow"));
    EXPECT_EQ(dir.Read("slow"), HttpServer::SlowBody());
    const std::vector<int64_t> progress = Progress();
    ASSERT_GE(progress.size(), 3u) << "progress only at the end";
    EXPECT_LT(progress.front(), static_cast<int64_t>(HttpServer::SlowLength));
    EXPECT_EQ(progress[progress.size() - 2], static_cast<int64_t>(HttpServer::SlowLength));
}

TEST_F(DownloadFileTest, OutcomesByAnswer) {
    struct Case {
        const char* name;
        std::string url;
        bool ok;
        bool fileLeft;
        std::string contents;
    };
    const Case cases[] = {
        {"404", server.BaseUrl() + "_test/404", false, false, ""},
        {"500", server.BaseUrl() + "_test/500", false, false, ""},
        {"missing file", server.BaseUrl() + "system/gone.dat.bz2", false, false, ""},
        {"empty body", server.BaseUrl() + "_test/empty", true, true, ""},
        {"body cut short", server.BaseUrl() + "_test/cut-short", false, false, ""},
        {"refused port", testing_support::RefusedBaseUrl() + "files.lst.bz2", false, false, ""},
        {"redirect", server.BaseUrl() + "_test/redirect/system/l2.exe.bz2", true, true, "BZh9 tiny"},
        {"folder path", server.BaseUrl() + "system/l2.exe.bz2", true, true, "BZh9 tiny"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder and cleared steps, so the existence check and the final
        // reset belong to that case alone.
        TempDir target;
        view.ClearSteps();
        bool ok = true;
        RunOnWorkerThread(mailbox, [&] { ok = worker.DownloadFile(c.url, target / "out.bz2", NoLimit); });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(target.Exists("out.bz2"), c.fileLeft) << c.name;
        // Both conditions are needed: after a failed existence expectation, Read would otherwise
        // run on a file that is not there.
        if (c.fileLeft && target.Exists("out.bz2"))
            EXPECT_EQ(target.Read("out.bz2"), c.contents) << c.name;
        EXPECT_EQ(view.FileGauge().Progress(), 0) << c.name;
        ASSERT_FALSE(view.Steps().empty()) << c.name;
        EXPECT_EQ(view.Steps().back(), "SetFileProgress(0)") << c.name;
        // Value returns to 0 after every outcome, whether the download succeeded or failed.
        EXPECT_EQ(worker.Value, 0) << c.name;
    }
}

TEST_F(DownloadFileTest, AFailedDownloadLeavesAnOlderFileAlone) {
    // The 404 answer must not touch a file already at the target path.
    dir.Write("out.bz2", "from the last run");
    EXPECT_FALSE(Download(server.BaseUrl() + "_test/404", "out.bz2"));
    EXPECT_EQ(dir.Read("out.bz2"), "from the last run");
}

TEST_F(DownloadFileTest, ASuccessfulDownloadReplacesAnOlderFile) {
    // The old file is twice the body's length, so equal contents also prove the file was replaced
    // whole, with no stale tail left from the old one.
    dir.Write("out.bz2", std::string(2 * body.size(), 'z'));
    EXPECT_TRUE(Download(server.BaseUrl() + "files.lst.bz2", "out.bz2"));
    EXPECT_EQ(dir.Read("out.bz2"), body);
}

TEST_F(DownloadFileTest, TheAgentNameReachesTheServer) {
    // Outside a run the session knows of no installed revision.
    const std::string agent = std::string("Torvane/") + TORVANE_VERSION + " (rev 0)";
    EXPECT_TRUE(Download(server.BaseUrl() + "_test/agent", "agent"));
    EXPECT_EQ(dir.Read("agent"), agent);
    EXPECT_EQ(server.LastUserAgent(), agent);
    // A run's own revision, from the moment the run starts.
    worker.Http().UseAgent(platform::HttpUserAgent(1207));
    EXPECT_TRUE(Download(server.BaseUrl() + "_test/agent", "again"));
    EXPECT_EQ(dir.Read("again"), std::string("Torvane/") + TORVANE_VERSION + " (rev 1207)");
}

TEST_F(DownloadFileTest, EveryCallAsksTheServerAgain) {
    // A cached copy would hide a new version of the list.
    server.Serve("/files.lst", "first");
    EXPECT_TRUE(Download(server.BaseUrl() + "files.lst", "one"));
    server.Serve("/files.lst", "second");
    EXPECT_TRUE(Download(server.BaseUrl() + "files.lst", "two"));
    EXPECT_EQ(dir.Read("one"), "first");
    EXPECT_EQ(dir.Read("two"), "second");
    EXPECT_EQ(server.Requests("/files.lst"), 2);
}

TEST_F(DownloadFileTest, AFileThatCannotBeCreatedIsAnInputOutputError) {
    // A target in a folder that does not exist throws a runtime_error instead of returning false.
    EXPECT_THROW(Download(server.BaseUrl() + "files.lst.bz2", "no such folder/out.bz2"), std::runtime_error);
}

// The list and its signature are fetched with a limit: a body that passes it is stopped there
// and nothing of it stays, whether its length was announced or it comes without end.
TEST_F(DownloadFileTest, ABodyPastItsLimitIsStoppedAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string path;
        uint64_t limit;
        bool ok;
    };
    const Case cases[] = {
        {"exactly the limit", "files.lst.bz2", body.size(), true},
        {"one byte more, announced", "files.lst.bz2", body.size() - 1, false},
        {"a body without end", "_test/endless", 16 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        view.ClearSteps();
        // Starting from the opposite of the expected result means a call that never sets ok fails
        // the check.
        bool ok = !c.ok;
        RunOnWorkerThread(mailbox, [&] { ok = worker.DownloadFile(server.BaseUrl() + c.path, target / "out.bz2", c.limit); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(target.Exists("out.bz2"), c.ok);
        EXPECT_EQ(view.Steps().back(), "SetFileProgress(0)");
    }
    // Stopped where the limit was passed, not where the server gave up.
    EXPECT_LT(server.EndlessSent("/_test/endless"), HttpServer::EndlessMost / 2);
}
