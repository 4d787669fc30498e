// Unpacking an archive into its target, on a worker thread with the steps on this thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Error.h"
#include "tests/support/Bz2Bomb.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkerThread.h"
#include "tests/support/BZip2.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"
#include "update/unpack/UnpackArchive.h"
#include "data/WorkingNames.h"

using testing_support::Bz2Compress;
using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;
using testing_support::TempDir;

namespace {

// Each step advances x by a multiply-and-add that wraps at 2^32. When x is a multiple of 3, about
// a third of the steps, a 37-byte list line is appended; otherwise one byte from the top of x is.
// The last line can overshoot, so resize trims the result to exactly size bytes.
std::string MixedData(size_t size) {
    std::string data;
    uint32_t x = 7;
    while (data.size() < size) {
        x = x * 1664525 + 1013904223;
        if (x % 3 == 0)
            data += "system\\l2.exe|0123456789abcdef|4096\r\n";
        else
            data += static_cast<char>(x >> 24);
    }
    data.resize(size);
    return data;
}

// view and mailbox are declared before worker because members are built in declaration order and
// worker is constructed from both.
class ExtractFileTest : public ::testing::Test {
protected:
    // Both names are taken under dir, and ExtractFile runs through RunOnWorkerThread; the tests
    // below see the worker's exceptions come back out of this call.
    void Extract(const std::string& archive, const std::string& target) {
        RunOnWorkerThread(mailbox, [&] { worker.ExtractFile(dir / archive, dir / target); });
    }

    TempDir dir;
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker{view, mailbox};
};

}  // namespace

TEST_F(ExtractFileTest, AValidArchiveGivesExactlyTheBytesAndIsRemoved) {
    const std::string data = MixedData(700 * 1024);
    const std::string archive = Bz2Compress(data);
    dir.Write("system/l2.exe", "old contents");
    dir.Write("system/l2.exe.bz2", archive);

    Extract("system/l2.exe.bz2", "system/l2.exe");

    EXPECT_EQ(dir.Read("system/l2.exe"), data);
    EXPECT_FALSE(dir.Exists("system/l2.exe.bz2"));
    // No file with the working suffix is left beside the target.
    EXPECT_FALSE(dir.Exists(std::string("system/l2.exe") + WorkSuffix));
    // The gauge measures the archive and ends at 0.
    EXPECT_EQ(view.FileGauge().MaxValue(), static_cast<int32_t>(archive.size()));
    EXPECT_EQ(view.FileGauge().Progress(), 0);
    EXPECT_EQ(worker.Value, 0);
    EXPECT_EQ(view.OffThreadCalls(), 0);

    const std::vector<std::string> steps = view.Steps();
    // There are at least three steps: the maximum first, the full archive size second to last, and
    // the reset to 0 last.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), "SetGaugeMax(0, " + std::to_string(archive.size()) + ")");
    EXPECT_EQ(steps[steps.size() - 2], "SetFileProgress(" + std::to_string(archive.size()) + ")");
    EXPECT_EQ(steps.back(), "SetFileProgress(0)");
    // Progress moves forwards, in few steps (at most one per percent or per 20 ms).
    int32_t last = 0;
    for (size_t i = 1; i + 1 < steps.size(); ++i) {
        // stoi reads the digits after the prefix and stops at the closing parenthesis, so
        // "SetFileProgress(4096)" gives 4096; the loop bounds skip the first and last steps.
        const int32_t value = std::stoi(steps[i].substr(std::string("SetFileProgress(").size()));
        EXPECT_GT(value, last) << steps[i];
        last = value;
    }
}

TEST_F(ExtractFileTest, ANewTargetIsCreated) {
    dir.Write("new.txt.bz2", Bz2Compress("fresh\r\n"));
    Extract("new.txt.bz2", "new.txt");
    EXPECT_EQ(dir.Read("new.txt"), "fresh\r\n");
    EXPECT_FALSE(dir.Exists("new.txt.bz2"));
}

// An empty input still makes a valid archive, and the target is created with zero bytes.
TEST_F(ExtractFileTest, AnEmptyFileArchived) {
    dir.Write("empty.bz2", Bz2Compress(""));
    Extract("empty.bz2", "empty");
    EXPECT_TRUE(dir.Exists("empty"));
    EXPECT_EQ(dir.Read("empty"), "");
}

TEST_F(ExtractFileTest, BadArchivesRaiseAnErrorKeepTheOldTargetAndAreRemoved) {
    const std::string data = MixedData(200 * 1024);
    const std::string good = Bz2Compress(data);
    struct Case {
        const char* name;
        std::string archive;
        int code;
    };
    // An HTML page lacks the bzip2 signature, so it gives BZ_DATA_ERROR_MAGIC. A zero-byte or
    // truncated archive, even one short by a single byte, ends early. A byte after a complete
    // stream gives BZ_SEQUENCE_ERROR.
    const Case cases[] = {
        {"a text file named .bz2", "<html><body><h1>404</h1></body></html>", BZ_DATA_ERROR_MAGIC},
        {"an empty file", "", BZ_UNEXPECTED_EOF},
        {"cut short", good.substr(0, good.size() / 2), BZ_UNEXPECTED_EOF},
        {"cut short by one byte", good.substr(0, good.size() - 1), BZ_UNEXPECTED_EOF},
        {"trailing garbage", good + "\r\n", BZ_SEQUENCE_ERROR},
    };
    for (const Case& c : cases) {
        dir.Write("game.dat", "old contents");
        dir.Write("game.dat.bz2", c.archive);
        // All cases share the fixture's folder and view, so both files are rewritten and the steps
        // cleared; back() below is then this case's last step.
        view.ClearSteps();
        try {
            Extract("game.dat.bz2", "game.dat");
            // ADD_FAILURE rather than FAIL, so the checks below and the later cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BZip2Error& e) {
            EXPECT_EQ(e.Code, c.code) << c.name;
            EXPECT_NE(std::string(e.what()).find(dir / "game.dat.bz2"), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_EQ(dir.Read("game.dat"), "old contents") << c.name;
        EXPECT_FALSE(dir.Exists("game.dat.bz2")) << c.name;
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + WorkSuffix)) << c.name;
        EXPECT_EQ(view.FileGauge().Progress(), 0) << c.name;
        EXPECT_EQ(view.Steps().back(), "SetFileProgress(0)") << c.name;
    }
}

TEST_F(ExtractFileTest, TheCutShortMessageSaysSo) {
    const std::string good = Bz2Compress(MixedData(10000));
    // Only the first 40 bytes of the archive of a 10000-byte input are kept, so the stream is cut
    // short.
    dir.Write("a.bz2", good.substr(0, 40));
    try {
        Extract("a.bz2", "a");
        FAIL() << "no error";
    } catch (const BZip2Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The archive ends before its compressed stream does: " + (dir / "a.bz2") + " (archive cut short, libbz2 code -7)");
    }
    // The target did not exist before and is not created.
    EXPECT_FALSE(dir.Exists("a"));
}

TEST_F(ExtractFileTest, AMissingArchiveIsAnInputOutputError) {
    dir.Write("game.dat", "old contents");
    EXPECT_THROW(Extract("game.dat.bz2", "game.dat"), platform::IoError);
    EXPECT_EQ(dir.Read("game.dat"), "old contents");
}

TEST_F(ExtractFileTest, ATargetThatCannotBeCreatedKeepsNothingAndRemovesTheArchive) {
    dir.Write("a.bz2", Bz2Compress("abc"));
    // The target's folder does not exist, so creating the target fails with IoError; the archive
    // is removed all the same.
    EXPECT_THROW(Extract("a.bz2", "no such folder/a"), platform::IoError);
    EXPECT_FALSE(dir.Exists("a.bz2"));
}

TEST_F(ExtractFileTest, AnErrorOfAStepLeavesTheOldTarget) {
    const std::string data = MixedData(300 * 1024);
    dir.Write("game.dat", "old contents");
    dir.Write("game.dat.bz2", Bz2Compress(data));
    // rfind with position 0 is a starts-with test. The hook throws on every progress step except
    // the reset to 0, so extraction stops once the gauge maximum is set, while the final reset
    // still goes through.
    view.BeforeStep = [](const std::string& step) {
        if (step.rfind("SetFileProgress(", 0) == 0 && step != "SetFileProgress(0)")
            throw std::runtime_error("the window is gone");
    };
    EXPECT_THROW(Extract("game.dat.bz2", "game.dat"), std::runtime_error);
    EXPECT_EQ(dir.Read("game.dat"), "old contents");
    EXPECT_FALSE(dir.Exists("game.dat.bz2"));
    EXPECT_FALSE(dir.Exists(std::string("game.dat") + WorkSuffix));
}

// A game may ship a file named like a common temporary; unpacking its neighbour leaves it be.
TEST_F(ExtractFileTest, TheWorkingFileNeverMeetsAListedName) {
    // Each pass rewrites the neighbour, and unpacking game.dat must neither change nor remove it.
    for (const char* neighbour : {"game.dat.part", "game.dat.tmp", "game.dat.New"}) {
        dir.Write("game.dat", "old contents");
        dir.Write(neighbour, "a game file of its own");
        dir.Write("game.dat.bz2", Bz2Compress("new contents"));
        Extract("game.dat.bz2", "game.dat");
        EXPECT_EQ(dir.Read("game.dat"), "new contents") << neighbour;
        EXPECT_EQ(dir.Read(neighbour), "a game file of its own") << neighbour;
    }
}

// The list and the self program are unpacked through ExtractFile too: their output is bounded,
// by the caller's limit or else by the rule for an archive of that size.
TEST_F(ExtractFileTest, AnOutputPastTheBoundStopsAndKeepsTheOldTarget) {
    const testing_support::Bz2Bomb bomb = testing_support::ZeroBomb(3);
    struct Case {
        const char* name;
        uint64_t limit;  // 0: the rule's own
        bool taken;
    };
    // The caller's limit is inclusive: an output of exactly Unpacked bytes passes, and a limit one
    // byte lower refuses it.
    const Case cases[] = {
        {"within the caller's limit", bomb.Unpacked, true},
        {"past the caller's limit", bomb.Unpacked - 1, false},
        {"past the rule's own bound", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule's bound (64 MiB for an archive this small) is passed by a bomb of 14 blocks.
        const std::string archive = c.limit == 0 ? testing_support::ZeroBomb(14).Archive : bomb.Archive;
        dir.Write("game.dat", "old contents");
        dir.Write("game.dat.bz2", archive);
        bool refused = false;
        try {
            // A limit of 0 calls the two-argument ExtractFile, which leaves the bound to the rule;
            // any other value is passed as the third argument.
            RunOnWorkerThread(mailbox, [&] {
                if (c.limit == 0)
                    worker.ExtractFile(dir / "game.dat.bz2", dir / "game.dat");
                else
                    worker.ExtractFile(dir / "game.dat.bz2", dir / "game.dat", c.limit);
            });
        } catch (const UnpackRefused& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find(dir / "game.dat.bz2"), std::string::npos) << e.what();
        }
        EXPECT_EQ(refused, !c.taken);
        if (c.taken) {
            // Only the size is compared, against the length ZeroBomb(3) reports in Unpacked.
            EXPECT_EQ(dir.Read("game.dat").size(), bomb.Unpacked);
        } else {
            EXPECT_EQ(dir.Read("game.dat"), "old contents");
        }
        // The archive and any working file are gone whether the output was taken or refused.
        EXPECT_FALSE(dir.Exists("game.dat.bz2"));
        EXPECT_FALSE(dir.Exists(std::string("game.dat") + WorkSuffix));
    }
}
