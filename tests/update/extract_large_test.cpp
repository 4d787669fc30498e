// Unpacking an archive of many blocks, which goes to every core: the same file, steps and
// refusals as a small one.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Bz2Compress.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "tests/support/BZip2.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::Bz2Compress;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;

namespace {

// About 3 MB that packs to more than 1 MB: mostly random bytes, some text.
std::string LargeData() {
    std::string data;
    uint32_t x = 99;
    // Each step advances x by a multiply-and-add that wraps at 2^32. When the top six bits are
    // zero (x >> 26 == 0, about one step in 64), a text line is appended; otherwise the top byte
    // of x is appended, so the data packs poorly.
    while (data.size() < 3 * 1024 * 1024) {
        x = x * 1664525 + 1013904223;
        data += (x >> 26) == 0 ? std::string("data\\file.dat|0123|4096\r\n") : std::string(1, static_cast<char>(x >> 24));
    }
    return data;
}

}  // namespace

TEST(ExtractLargeArchive, ManyBlocksGiveTheBytesOrAreRefusedKeepingTheOldTarget) {
    const std::string data = LargeData();
    const std::string good = Bz2Compress(data, 1);
    // The archive must stay over 1 MiB, the size this test is for, and with mostly random bytes
    // the 3 MB shrinks little.
    ASSERT_GT(good.size(), 1024u * 1024u);
    std::string damaged = good;
    // XOR with 0x10 flips one bit of the middle byte, inside the compressed stream, which the case
    // expects to be reported as BZ_DATA_ERROR.
    damaged[good.size() / 2] ^= 0x10;
    struct Case {
        const char* name;
        std::string archive;
        int code;  // 0: good
    };
    const Case cases[] = {
        {"good", good, 0},
        {"damaged in the middle", damaged, BZ_DATA_ERROR},
        {"cut short", good.substr(0, good.size() - 10), BZ_UNEXPECTED_EOF},
        {"trailing garbage", good + "x", BZ_SEQUENCE_ERROR},
    };
    // Each case builds its own folder, view, mailbox and worker, so the files and steps of one
    // case never reach the next.
    for (const Case& c : cases) {
        TempDir dir;
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        dir.Write("game.dat", "old contents");
        dir.Write("game.dat.bz2", c.archive);
        int code = 0;
        try {
            RunOnWorkerThread(mailbox, [&] { worker.ExtractFile(dir / "game.dat.bz2", dir / "game.dat"); });
        } catch (const BZip2Error& e) {
            code = e.Code;
            EXPECT_NE(std::string(e.what()).find(dir / "game.dat.bz2"), std::string::npos) << c.name;
        }
        EXPECT_EQ(code, c.code) << c.name;
        // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing both 3 MB strings.
        EXPECT_TRUE(dir.Read("game.dat") == (c.code == 0 ? data : std::string("old contents"))) << c.name;
        EXPECT_FALSE(dir.Exists("game.dat.bz2")) << c.name;
        const std::vector<std::string> steps = view.Steps();
        ASSERT_GE(steps.size(), 2u) << c.name;
        EXPECT_EQ(steps.front(), "SetGaugeMax(0, " + std::to_string(c.archive.size()) + ")") << c.name;
        EXPECT_EQ(steps.back(), "SetFileProgress(0)") << c.name;
        if (c.code == 0) {
            EXPECT_EQ(steps[steps.size() - 2], "SetFileProgress(" + std::to_string(c.archive.size()) + ")");
        }
        // Every view call was made on this thread, none on the worker.
        EXPECT_EQ(view.OffThreadCalls(), 0) << c.name;
    }
}
