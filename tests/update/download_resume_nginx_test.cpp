// Continuing a partial archive against nginx, a server that takes ranges and guards them with
// If-Range on its ETag (which it always sends, so that is what a run records).
#include <gtest/gtest.h>

#include <string>

#include "platform/Http.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "tests/tools/Nginx.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "data/WorkingNames.h"

using testing_support::NoiseBytes;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;
using Fetch = GFilesThread::Fetch;

namespace {

struct Discard : platform::HttpSink {
    void BeginAnswer(const platform::HttpAnswer&) override {}
    void Write(const void*, size_t) override {}
};

constexpr size_t CutAt = 300000;

}  // namespace

TEST(DownloadArchiveNginx, ContinuesTheSameArchiveAndStartsOverForAnotherOne) {
    const std::string body = NoiseBytes(1 << 20, 3);
    const std::string changed = NoiseBytes(900000, 4);
    struct Case {
        const char* name;
        bool changeArchive;  // the archive is published anew after the part was fetched
        bool resumed;
    };
    const Case cases[] = {
        {"same archive: continued", false, true},
        {"another archive, another ETag: started over", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir www;
        www.Write("updater/system/l2.exe.bz2", body);
        tools_testing::Nginx nginx(www.Path());
        const std::string url = nginx.BaseUrl() + "updater/system/l2.exe.bz2";
        Discard discard;
        const platform::HttpResult probe = platform::HttpGet(url, discard);
        ASSERT_TRUE(probe.Ok) << probe.Error;
        ASSERT_FALSE(probe.Validator.empty()) << "nginx sends an ETag";
        const std::string validator = probe.Validator;
        if (c.changeArchive) {
            // Another size and time: another ETag.
            www.Write("updater/system/l2.exe.bz2", changed);
        }

        // What a run cut short left: the first bytes (marked, so a continued file can be told
        // from a fresh one) and the record beside them.
        TempDir game;
        game.Write("system/l2.exe.bz2", std::string(CutAt, 'Z'));
        game.Write(std::string("system/l2.exe.bz2") + ResumeSuffix, validator + "\r\n" + std::to_string(body.size()) + "\r\n");
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        Fetch fetched = Fetch::NotOpened;
        RunOnWorkerThread(mailbox, [&] {
            fetched = worker.DownloadArchive(url, game / "system/l2.exe.bz2", static_cast<int64_t>(body.size()));
        });
        EXPECT_EQ(fetched, Fetch::Complete);
        const std::string got = game.Read("system/l2.exe.bz2");
        if (c.resumed)
            EXPECT_TRUE(got == std::string(CutAt, 'Z') + body.substr(CutAt)) << "not continued: " << got.size() << " bytes";
        else
            EXPECT_TRUE(got == changed) << "not started over: " << got.size() << " bytes";
        EXPECT_FALSE(game.Exists(std::string("system/l2.exe.bz2") + ResumeSuffix));
    }
}
