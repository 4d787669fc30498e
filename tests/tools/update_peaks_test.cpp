// What torvane-update asks of the network at most: requests under way side by side never pass
// --connections, a pack run's prefetches, indexes and ranges included, nor do the connections
// the server sees, and the run's log tells its peak.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"

using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

TEST(UpdatePeaks, RequestsUnderWayNeverPassTheConnectionCount) {
    // Files of a few pack chunks each, so that a pack run also asks for several ranges a file.
    TempDir site;
    for (int i = 0; i < 40; ++i) {
        std::string contents;
        for (int line = 0; contents.size() < 48 * 1024; ++line)
            contents += "file " + std::to_string(i) + " line " + std::to_string(line * 7919 % 10007) + "\n";
        site.Write("client/system/file" + std::to_string(i) + ".dat", contents);
    }
    struct Case {
        const char* name;
        bool packs;
        unsigned connections;
    } cases[] = {
        {"archives, 1 connection", false, 1},
        {"archives, 3 connections", false, 3},
        {"packs, 1 connection", true, 1},
        {"packs, 3 connections", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string www = site / (c.packs ? "www-packs" : "www");
        if (!site.Exists(c.packs ? "www-packs" : "www")) {
            std::vector<std::string> args = {site / "client", www};
            if (!c.packs)
                args.insert(args.begin(), "--no-packs");
            ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, args).ExitCode, 0);
        }
        testing_support::HttpServer server;
        server.ServeFolder(www);
        server.HonourRanges(true);
        // Long enough that requests under way together overlap at the server for sure.
        server.HoldAnswers(std::chrono::milliseconds(30));
        TempDir game;
        const ProgramResult run = RunProgram(TORVANE_UPDATE_EXE, {"--url", server.BaseUrl(), "--dir", game.Path(),
                                                                  "--connections", std::to_string(c.connections)});
        ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        EXPECT_TRUE(game.Exists("system/file39.dat"));

        const int most = static_cast<int>(c.connections);
        EXPECT_LE(server.MostHeldAtOnce(), most);
        EXPECT_GE(server.MostHeldAtOnce(), 1);
        EXPECT_LE(server.Connections(), static_cast<size_t>(most));
        const std::string log = game.Read("torvane.log");
        std::smatch peak;
        ASSERT_TRUE(std::regex_search(
            log, peak, std::regex("peak: (\\d+) requests? in flight, (\\d+) connections?, (\\d+) threads?\r\n")))
            << log;
        EXPECT_GE(std::stoi(peak[1]), server.MostHeldAtOnce()) << log;
        EXPECT_LE(std::stoi(peak[1]), most) << log;
        EXPECT_EQ(std::stoul(peak[2]), server.Connections()) << log;
        // The main thread and the run's worker at least.
        EXPECT_GE(std::stoi(peak[3]), 2) << log;
    }
}

}  // namespace
