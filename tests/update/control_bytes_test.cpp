// Control bytes that a server put into its list never reach a terminal or the log raw: an
// unsigned list whose path holds ESC, CR and BEL cannot redraw the terminal's line into a forged
// "All the files have been updated", ring its bell or start a terminal sequence.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/ChildProcess.h"
#include "tests/update/RunFixture.h"

using namespace testing_support;

namespace {

const std::string L2 = "system\\l2.exe";

// Where a raw control byte other than a line break ("\n", or "\r\n" in the log) is in text;
// npos when there is none.
size_t RawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            continue;
        if (c < 0x20 || c == 0x7f)
            return i;
    }
    return std::string::npos;
}

}  // namespace

TEST(ControlBytes, AListsPathIsShownEscapedOnTheTerminalAndInTheLog) {
    UpdateSite site;
    site.Publish(L2, "l2 program, new build");
    const std::string forged = "x\x1b[2K\r\x07" "All the files have been updated\x1b[8m";
    ListText text;
    text.Critical = {site.Entry(L2), forged + "|" + Md5Hex("x") + "|1"};
    site.PublishList(text.Text());
    TempDir game;
    const tools_testing::ProgramResult run =
        tools_testing::RunProgram(TORVANE_UPDATE_EXE, {"--url", site.BaseUrl(), "--dir", game.Path(), "--full"});
    EXPECT_EQ(run.ExitCode, 1);
    const std::string log = game.Read("torvane.log");
    for (const auto& [name, output] : {std::pair<const char*, const std::string&>{"stdout", run.Out},
                                       {"stderr", run.Err}, {"torvane.log", log}})
        EXPECT_EQ(RawControl(output), std::string::npos) << name << ":\n" << output;
    // The entry is named, escaped, where the run says why it failed.
    const std::string shown = "x\\x1b[2K\\x0d\\x07All the files have been updated\\x1b[8m";
    EXPECT_NE(run.Err.find("failed: " + shown), std::string::npos) << run.Err;
    EXPECT_NE(log.find("failed: " + shown), std::string::npos) << log;
    EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, new build");
}
