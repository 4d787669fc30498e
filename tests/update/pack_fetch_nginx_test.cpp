// A file brought from its pack by nginx, a server that sends several ranges of one request as
// parts unless told not to (max_ranges): the file ends as published whichever way its ranges go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "data/md5.h"
#include "platform/HttpSession.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/PackBytes.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Nginx.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackFetch.h"
#include "update/fetch/PackPlan.h"

using testing_support::NoiseBytes;
using testing_support::TempDir;

namespace {

// Requests nginx logged for uri ("/packs/x.zst"), once it logged at least `least` of them or a
// few seconds went by: an answer the client broke off is logged once nginx sees it gone.
int Logged(const tools_testing::Nginx& nginx, const std::string& uri, int least) {
    int count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        count = 0;
        for (const std::string& line : nginx.AccessLog())
            if (line.size() > uri.size() && line.compare(line.size() - uri.size() - 1, std::string::npos, " " + uri) == 0)
                ++count;
        if (count >= least)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return count;
}

}  // namespace

TEST(PackFetchNginx, SeveralRangesInOneRequestOrOneAtATime) {
    const std::string old = NoiseBytes(3000000, 21);
    std::string contents = old;
    contents[400000] ^= 1;
    contents.replace(1200000, 5000, NoiseBytes(5000, 22));
    contents.insert(2600000, "a few bytes more");
    const std::string digest = BytesDigestHex(contents);
    const testing_support::PackBytes pack = testing_support::MakePack(contents);
    const std::string packUri = "/packs/" + digest + ".zst";

    TempDir dir;
    dir.Write("old.bin", old);
    const chunks::PackIndex index = chunks::ReadPackIndex(pack.Index, "index");
    std::vector<chunks::ChunkInfo> cut;
    chunks::CutFile(
        dir / "old.bin", [&](const chunks::ChunkInfo& chunk, const uint8_t*) { cut.push_back(chunk); }, index.Params);
    const int ranges = static_cast<int>(update::PlanPackFetch(index, cut).Ranges.size());
    ASSERT_GE(ranges, 3);

    const struct {
        const char* name;
        const char* serverLines;
        // Pack requests of the session's first fetch, and of the next one; 0: not counted (the
        // ranges of a failing fetch go side by side, and the first failure ends those not yet sent).
        int first, next;
        const char* expected;  // the error of each fetch; nullptr when the file comes
    } cases[] = {
        {"all ranges in one request", "", 1, 1, nullptr},
        // A request of more ranges than max_ranges gets the whole body: asked once, then one by one.
        {"one range to a request", "max_ranges 1;", 1 + ranges, ranges, nullptr},
        // No ranges at all: the archive takes over, as from any server that ignores ranges.
        {"no ranges", "max_ranges 0;", 0, 0, "did not send the bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir www;
        www.Write("packs/" + digest + ".idx", pack.Index);
        www.Write("packs/" + digest + ".zst", pack.Pack);
        tools_testing::Nginx nginx(www.Path(), c.serverLines);
        platform::HttpSession session;
        int logged = 0;
        for (const int requests : {c.first, c.next}) {
            const auto fetch = [&] {
                return update::FetchFromPack(session, nginx.BaseUrl() + "packs/", digest, dir / "old.bin", dir / "new.bin");
            };
            if (c.expected) {
                try {
                    fetch();
                    ADD_FAILURE() << "fetched";
                } catch (const update::PackFetchError& error) {
                    EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
                }
                EXPECT_FALSE(dir.Exists("new.bin"));
            } else {
                const update::PackFetchResult result = fetch();
                EXPECT_EQ(contents, dir.Read("new.bin"));
                EXPECT_GT(result.Reused, contents.size() / 2);
                std::filesystem::remove(dir / "new.bin");
            }
            if (requests > 0) {
                logged += requests;
                EXPECT_EQ(logged, Logged(nginx, packUri, logged));
            }
        }
    }
}
