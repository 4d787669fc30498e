// Servers that lie or drag their feet: an index longer than its file could ever need or cut
// with a chunking no publisher writes, a mirror that trickles, a chain of redirects. Whatever
// they do, the run's memory stays within what the code accounts for, every file ends right, and
// what was refused says why.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "platform/Http.h"
#include "tests/support/HttpServer.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PackBytes.h"
#include "tests/update/RunFixture.h"
#include "update/fetch/BoundedBody.h"
#include "update/fetch/MemoryBudget.h"
#include "update/fetch/PackFetch.h"
#include "update/fetch/UpdateHosts.h"
#include "update/run/GetFilesThr.h"
#include "update/unpack/SizeLimits.h"

using namespace testing_support;

namespace {

const std::string Done = "All the files have been updated";

std::map<std::string, std::string> FolderFiles(const TempDir& game) {
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesBelow(game.Path()))
        if (path != "torvane.log" && path != "torvane.files")
            files[path] = game.Read(path);
    return files;
}

void SetField(std::string& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

// An announced length is a server's word: nothing is made room for before the bytes come, and
// every byte that comes counts against the budget until the body goes.
TEST(BoundedBody, MakesRoomOnlyForBytesThatCameAndCountsThem) {
    update::MemoryBudget budget(1000);
    {
        update::BoundedBody body(64u << 20, "too long", &budget);
        platform::HttpAnswer answer;
        answer.Status = 200;
        answer.Length = 64 << 20;
        body.BeginAnswer(answer);
        EXPECT_LT(body.bytes.capacity(), 4096u);
        body.Write("0123456789", 10);
        EXPECT_EQ(10u, budget.Used());
        // Past the budget: refused, and nothing more taken.
        const std::string more(995, 'x');
        try {
            body.Write(more.data(), more.size());
            ADD_FAILURE() << "taken";
        } catch (const update::PackFetchError& e) {
            EXPECT_NE(std::string(e.what()).find("the run's memory for pack bodies is taken"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(10u, budget.Used());
        // The hold moves with the bytes.
        update::BudgetHold moved = std::move(body.hold);
        EXPECT_EQ(10u, moved.Held());
    }
    EXPECT_EQ(0u, budget.Used());
    EXPECT_EQ(10u, budget.Peak());

    // An announced length past the bound fails before a byte of the body.
    update::BoundedBody small(100, "bad pack index x: more than 100 bytes");
    platform::HttpAnswer announced;
    announced.Length = 101;
    EXPECT_THROW(small.BeginAnswer(announced), update::PackFetchError);
}

// The index of a file of n bytes has at most n / minimum + 1 records of 32 bytes after its
// 44-byte header, the minimum being the smallest any publisher cuts with (4 KiB); no index is
// ever allowed more than MaxPackIndexSize.
TEST(PackIndexLimit, IsWhatTheLargestFileItsArchiveAllowsCanNeed) {
    struct Case {
        uint64_t fileSize;
        uint64_t limit;
    } cases[] = {
        {0, 44 + 32},
        {4095, 44 + 32},
        {4096, 44 + 64},
        {UnpackFloor, 44 + 32 * (UnpackFloor / 4096 + 1)},
        {uint64_t{1} << 40, update::MaxPackIndexSize},
        {UINT64_MAX, update::MaxPackIndexSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(c.limit, update::PackIndexLimit(c.fileSize));
        EXPECT_EQ(chunks::PackIndexHeaderSize + chunks::PackIndexRecordSize * (c.fileSize / 4096 + 1) == c.limit,
                  c.limit < update::MaxPackIndexSize);
    }
}

// A hostile server's index costs a run no more than the code allows for it: the file takes its
// archive and the folder ends right.
TEST(HostileIndex, IsRefusedWithinItsBoundAndTheFileTakesItsArchive) {
    const std::string path = "system\\edited.dat";
    const std::string oldContents = NoiseBytes(200000, 1);
    std::string newContents = oldContents;
    newContents.replace(100000, 5000, NoiseBytes(5000, 2));
    struct Case {
        const char* name;
        std::function<std::string(const std::string& realIndex)> index;
        std::function<std::string(uint64_t bound)> reason;  // what the log says of it
        bool counted;  // its bytes came, and counted against the run's budget
    };
    const Case cases[] = {
        {"an index of 8 MiB for a file of 200 KB",
         [](const std::string&) { return std::string(8u << 20, 'i'); },
         [](uint64_t bound) { return "more than " + std::to_string(bound) + " bytes"; }, false},
        {"a chunking no publisher writes",
         [](const std::string& real) {
             std::string lying = real;
             SetField(lying, 12, 8192, 4);
             return lying;
         },
         [](uint64_t) {
             return std::string("8192/16384/65536, not the 4096/16384/65536 or 16384/65536/262144 packs are cut with");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        site.Publish(path, newContents);
        site.PublishPack(path);
        site.PublishRaw(site.IndexPath(path), c.index(MakePack(newContents).Index));
        site.Server().HonourRanges(true);
        ListText list;
        list.Packs = true;
        list.Critical = {site.Entry(path)};
        site.PublishList(list.Text());
        TempDir game;
        game.Write("system/edited.dat", oldContents);
        RunSettings settings;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
        const RunOutcome outcome = RunUpdate(game.Path(), site, settings);

        EXPECT_EQ(Done, outcome.Status);
        EXPECT_EQ((std::map<std::string, std::string>{{"system/edited.dat", newContents}}), FolderFiles(game));
        EXPECT_EQ(1u, outcome.FellBack);
        EXPECT_EQ(1, site.ArchiveRequests(path));
        // The bound applied is the one the listed archive's size allows.
        const uint64_t bound = update::PackIndexLimit(UnpackLimit(site.ArchiveSize(path)));
        // 32 bytes per 4 KiB of the most its archive unpacks to: well below the 8 MiB above.
        EXPECT_LT(bound, 2u << 20);
        const std::string log = game.Read("torvane.log");
        EXPECT_NE(log.find("taking the archive for " + path), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason(bound)), std::string::npos) << log;
        // Every byte of it held counted (one announced past the bound never came), and never
        // more than the bound.
        EXPECT_EQ(c.counted, outcome.PackMemoryPeak > 0);
        EXPECT_LE(outcome.PackMemoryPeak, bound);
    }
}

// A mirror on a bad line, just fast enough for the time limits, beside a fast host: the file it
// was asked for goes to the fast host once the mirror proves far slower, and the mirror is left
// out for the rest of the run. One request at a time, so that which host each file asks first
// does not depend on timing. With packs, what the check asks for ahead trickles too.
TEST(SlowHost, IsLeftOutAndItsFileComesFromTheFastOne) {
    for (const bool packs : {false, true}) {
        SCOPED_TRACE(packs ? "packs" : "archives");
        std::vector<std::string> paths;
        for (int i = 0; i < 4; ++i)
            paths.push_back("system\\file" + std::to_string(i) + ".dat");
        const auto contents = [](size_t i) { return NoiseBytes(64 * 1024, static_cast<uint32_t>(10 + i)); };
        UpdateSite site, mirror;
        ListText list;
        list.Packs = packs;
        for (size_t i = 0; i < paths.size(); ++i) {
            for (UpdateSite* host : {&site, &mirror}) {
                host->Publish(paths[i], contents(i));
                if (packs)
                    host->PublishPack(paths[i]);
                host->Server().HonourRanges(true);
            }
            list.Critical.push_back(site.Entry(paths[i]));
        }
        site.PublishList(list.Text());
        mirror.PublishList(list.Text());
        // Just above the speed floor of 1 KiB/s: at this rate a file would take a minute.
        mirror.Server().TrickleAnswers(1200);
        TempDir game;
        RunSettings settings;
        settings.Mirrors = {mirror.BaseUrl()};
        settings.Connections = 1;
        settings.PrepareWorker = [](GFilesThread& worker) {
            worker.KeepRunLog = true;
            worker.SlowHosts.Window = std::chrono::seconds(1);
        };
        const RunOutcome outcome = RunUpdate(game.Path(), site, settings);
        mirror.Server().ReleaseHostile();

        EXPECT_EQ(Done, outcome.Status);
        std::map<std::string, std::string> published;
        for (size_t i = 0; i < paths.size(); ++i)
            published["system/file" + std::to_string(i) + ".dat"] = contents(i);
        EXPECT_EQ(published, FolderFiles(game));
        // Without packs the second file asked the mirror first; once it was left out, nothing
        // more went to it. With packs, no archive was ever asked of it.
        int mirrorArchives = 0;
        for (size_t i = 0; i < paths.size(); ++i)
            mirrorArchives += mirror.ArchiveRequests(paths[i]);
        EXPECT_EQ(packs ? 0 : 1, mirrorArchives);
        if (!packs) {
            EXPECT_EQ(1, mirror.ArchiveRequests(paths[1]));
            for (size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(1, site.ArchiveRequests(paths[i])) << paths[i];
        } else {
            EXPECT_LE(outcome.FellBack, 1u);
        }
        const std::string log = game.Read("torvane.log");
        EXPECT_NE(log.find("leaving out " + mirror.BaseUrl()), std::string::npos) << log;
        EXPECT_NE(log.find("of " + site.BaseUrl()), std::string::npos) << log;
    }
}

// A redirect is followed up to MaxRedirects times; one more fails the request, naming its URL.
TEST(Redirects, AtMostFiveAreFollowed) {
    HttpServer server;
    server.Serve("/a.txt", "the body");
    struct Case {
        int redirects;
        bool ok;
    } cases[] = {{1, true}, {5, true}, {6, false}, {9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirects);
        struct Sink : platform::HttpSink {
            std::string body;
            void Write(const void* data, size_t count) override { body.append(static_cast<const char*>(data), count); }
        } sink;
        const std::string url = server.BaseUrl() + "_test/redirects/" + std::to_string(c.redirects) + "/a.txt";
        const platform::HttpResult result = platform::HttpGet(url, sink);
        EXPECT_EQ(c.ok, result.Ok) << result.Error;
        if (c.ok) {
            EXPECT_EQ("the body", sink.body);
            EXPECT_EQ(server.BaseUrl() + "a.txt", result.FinalUrl);
        } else {
            EXPECT_EQ(platform::HttpOutcome::NotOpened, result.Outcome);
            EXPECT_EQ("More than 5 redirects: " + url, result.Error);
            // Whether the client stops at the sixth or (WinINet, which follows them itself)
            // counts them after, no byte of the answer at the end reaches the sink.
            EXPECT_TRUE(sink.body.empty());
        }
    }
}

// Support reads in the run log which host finally gave a redirected list.
TEST(Redirects, TheLogNamesTheHostThatAnsweredTheList) {
    UpdateSite site;
    site.Publish("system\\a.dat", "the new a");
    ListText list;
    list.Critical = {site.Entry("system\\a.dat")};
    site.PublishList(list.Text());
    TempDir game;
    RunSettings settings;
    settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
    const std::string redirected = site.Server().BaseUrl() + "_test/redirects/2/updater/";
    const RunOutcome outcome = RunUpdateAt(game.Path(), redirected, settings);
    EXPECT_EQ(Done, outcome.Status);
    EXPECT_EQ("the new a", game.Read("system/a.dat"));
    const std::string log = game.Read("torvane.log");
    EXPECT_NE(log.find("the list came from " + site.BaseUrl() + "files.lst.bz2, redirected from " + redirected +
                       "files.lst.bz2"),
              std::string::npos)
        << log;
}

// The rule on its own, on a clock of the test's: a host is left out only for falling far below
// another host still in the run over a whole window.
TEST(SlowHost, TheRuleComparesAWindowWithTheBestOtherHost) {
    using Clock = UpdateHosts::Clock;
    struct Case {
        const char* name;
        uint64_t fastBytesPerSecond;  // 0: the other host delivered nothing yet
        bool fastUnreachable;         // the other host was left out already
        uint64_t slowBytesPerSecond;
        bool leftOut;
    } cases[] = {
        {"under a tenth", 1000000, false, 1150, true},
        {"a fifth", 100000, false, 20000, false},
        {"nothing to compare with", 0, false, 1150, false},
        {"the other host is gone", 1000000, true, 1150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateHosts hosts({"http://fast/", "http://slow/"});
        UpdateHosts::SlowHostRule rule;
        rule.Window = std::chrono::seconds(5);
        hosts.UseSlowHostRule(rule);
        const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
        hosts.Began(0, start);
        hosts.Began(1, start);
        if (c.fastBytesPerSecond > 0)
            hosts.Delivered(0, c.fastBytesPerSecond, start + std::chrono::seconds(1));
        hosts.Ended(0, start + std::chrono::seconds(1));
        if (c.fastUnreachable)
            hosts.Unreachable(0);
        std::string line;
        for (int second = 1; second <= 6 && line.empty(); ++second)
            line = hosts.Delivered(1, c.slowBytesPerSecond, start + std::chrono::seconds(second));
        EXPECT_EQ(c.leftOut, hosts.Slow(1));
        EXPECT_EQ(c.leftOut, hosts.Skipped(1));
        EXPECT_FALSE(hosts.Slow(0));
        EXPECT_EQ(c.leftOut, line.find("leaving out http://slow/: ") == 0) << line;
        if (c.leftOut) {
            EXPECT_NE(line.find("of http://fast/"), std::string::npos) << line;
        }
    }
}
