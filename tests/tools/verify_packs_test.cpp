// verify's checks of the packs, over http from nginx on loopback: a good site passes, and each
// fault of a pack or its index is named with the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "data/md5.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/Nginx.h"
#include "tools/sample/SampleClient.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Fixture for the pack checks. It publishes eight sample files and records the digests of the two
// largest, whose pack and index the cases damage.
class VerifyPacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        names_ = sample::MakeSampleClient(work_ / "client", sample::SampleOptions{8, 2 << 20, 3});
        ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {work_ / "client", work_ / "out"}).ExitCode, 0);
        // The two largest files: several chunks each.
        std::sort(names_.begin(), names_.end(), [&](const std::string& a, const std::string& b) {
            // Sorted by size on disk, largest first, so names_[0] and names_[1] are the files with
            // the most chunks.
            return fs::file_size(fs::path(work_ / "client") / a) > fs::file_size(fs::path(work_ / "client") / b);
        });
        // Packs and their indexes are named by this hex digest of the file's bytes, which the
        // expected texts rely on.
        big_ = Digest(names_[0]);
        other_ = Digest(names_[1]);
        // Nginx serves the site folder, which each case recreates from out.
        server_ = std::make_unique<tools_testing::Nginx>(work_ / "site");
    }
    std::string Digest(const std::string& name) {
        return BytesDigestHex(ReadFileBytes((fs::path(work_ / "client") / name).string()));
    }
    std::string Site(const std::string& relative) { return work_ / ("site/" + relative); }

    TempDir work_;
    std::vector<std::string> names_;
    std::string big_, other_;
    std::unique_ptr<tools_testing::Nginx> server_;
};

TEST_F(VerifyPacksTest, AGoodSitePassesAndEachFaultIsNamed) {
    // The pack and its index both live under packs/, named after the largest file.
    const std::string pack = "packs/" + big_ + ".zst", index = "packs/" + big_ + ".idx";
    const auto flipByte = [&](const std::string& relative, size_t at) { testing_support::FlipFileByte(Site(relative), at); };
    const struct {
        const char* fault;
        std::function<void()> damage;
        std::string expected;
        // A changed index is a problem of its pack's and one of the index bundle, whose member
        // is no longer that index.
        int problems;
    } cases[] = {
        {"none", [] {}, "verify: packs: all 8 decode to their chunks and the listed digests", 0},
        {"missing index", [&] { fs::remove(Site(index)); }, index + " is missing", 2},
        {"index cut short", [&] { fs::resize_file(Site(index), 50); }, "bad pack index " + index + ": 50 bytes for", 2},
        {"missing pack", [&] { fs::remove(Site(pack)); }, pack + " is missing", 1},
        {"pack cut short", [&] { fs::resize_file(Site(pack), fs::file_size(Site(pack)) - 10); }, pack + " is cut short",
         1},
        {"a byte after the pack", [&] { WriteFileBytes(Site(pack), ReadFileBytes(Site(pack)) + "x"); },
         pack + " is longer than its index says", 1},
        {"a damaged frame header", [&] { flipByte(pack, 0); }, pack + ": chunk 0 at 0 ", 1},
        // The index's hash of chunk 1 changed: the frame decodes, to bytes of another hash.
        {"a chunk of another hash", [&] { flipByte(index, 44 + 32 + 16); }, pack + ": chunk 1 at ", 2},
        {"a chunk of another hash, the problem", [&] { flipByte(index, 44 + 32 + 16); }, "does not match its hash", 2},
        {"another file's pack", [&] {
             // The other file's pack and index are copied as a pair, so they agree with each other
             // and decode cleanly. They assemble to the wrong contents, and the changed index is
             // also counted against the index bundle.
             fs::copy_file(Site("packs/" + other_ + ".zst"), Site(pack), fs::copy_options::overwrite_existing);
             fs::copy_file(Site("packs/" + other_ + ".idx"), Site(index), fs::copy_options::overwrite_existing);
         },
         pack + " assembles to other contents than listed (MD5 " + other_ + ")", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case starts from an untouched copy of the published folder.
        fs::remove_all(work_ / "site");
        fs::copy(work_ / "out", work_ / "site", fs::copy_options::recursive);
        c.damage();
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", server_->BaseUrl()});
        // Any counted problem gives exit code 1.
        EXPECT_EQ(result.ExitCode, c.problems == 0 ? 0 : 1) << result.Out << result.Err;
        EXPECT_NE(result.Out.find(c.expected), std::string::npos) << "expected " << c.expected << "\n" << result.Out;
        if (c.problems)
            EXPECT_NE(result.Out.find(std::to_string(c.problems) + " problem(s) in 8 listed files"), std::string::npos)
                << result.Out;
    }
}

}  // namespace
