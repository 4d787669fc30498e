// verify's checks of the bundles, over http from nginx on loopback: a good site passes, and a
// missing or damaged bundle, a damaged index, a member that is not its file's pack are named;
// the same for index bundles, whose members are their files' pack indexes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "data/chunks/BundleIndex.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/Nginx.h"
#include "tools/publish/site/ArchiveWriter.h"
#include "tools/sample/SampleClient.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// Fixture for the bundle checks. SetUp publishes a sample client into out and starts nginx on the
// site folder, which each case rebuilds as a fresh copy of out. Use picks which list key names the
// index the case damages, and the helpers below turn that index's digest into site paths.
class VerifyBundlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Small files, nearly all bundled.
        sample::MakeSampleClient(work_ / "client", sample::SampleOptions{30, 1 << 20, 5});
        // Only out is written here. The site nginx serves is copied from out per case, so damage
        // in one case never reaches the next.
        ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {work_ / "client", work_ / "out"}).ExitCode, 0);
        server_ = std::make_unique<tools_testing::Nginx>(work_ / "site");
    }
    // The bundles the list names under key are the ones the cases damage.
    void Use(const std::string& key) {
        // The list is read from out, not from the site, so the digest is the published one
        // whatever a case has done to the site.
        const std::string list = tools_testing::BunzipFile(work_ / "out/files.lst.bz2");
        // The leading CRLF anchors the key at a line start, so "Bundles" cannot match inside
        // "IndexBundles".
        const size_t at = list.find("\r\n" + key + "|");
        ASSERT_NE(at, std::string::npos) << list;
        // The digest starts after the CRLF, the key and the pipe. For "Bundles" that is 2 + 7 + 1
        // = 10 characters past at; the next 64 are taken as the hex digest.
        indexDigest_ = list.substr(at + 3 + key.size(), 64);
    }
    std::string Site(const std::string& relative) { return work_ / ("site/" + relative); }
    std::string IndexName() const { return "packs/" + chunks::BundleIndexFileName(indexDigest_); }
    // Reads the index as it is on the site now, so its result follows whatever damage has already
    // been done.
    chunks::BundleIndex Index() { return chunks::ReadBundleIndex(ReadFileBytes(Site(IndexName())), IndexName()); }
    std::string BundleName(const chunks::BundleIndex& index, size_t b) {
        // The first 32 bytes of bundle b's digest, in hex, give its file name under packs/.
        return "packs/" + chunks::BundleFileName(chunks::ToHex(index.Bundles[b].Digest.data(), 32));
    }
    // bytes as the index under its own digest, named by the list (unsigned, as published).
    void ReplaceIndex(const std::string& bytes) {
        // The new bytes get a file named by their own digest and the list is pointed at it. The
        // fault verify finds is then in the index's contents, not a digest mismatch.
        const std::string digest = chunks::Sha256Hex(bytes);
        fs::remove(Site(IndexName()));
        WriteFileBytes(Site("packs/" + chunks::BundleIndexFileName(digest)), bytes);
        std::string list = tools_testing::BunzipFile(Site("files.lst.bz2"));
        // Only the first occurrence of the old digest in the list is replaced.
        list.replace(list.find(indexDigest_), 64, digest);
        publish::CompressText(list, Site("files.lst.bz2"));
    }

    TempDir work_;
    std::string indexDigest_;
    std::unique_ptr<tools_testing::Nginx> server_;
};

TEST_F(VerifyBundlesTest, AGoodSitePassesAndEachFaultIsNamed) {
    // Both kinds of bundle are checked with the same cases; Use switches the index the cases work
    // on.
    for (const std::string key : {"Bundles", "IndexBundles"}) {
        SCOPED_TRACE(key);
        Use(key);
        // A failed ASSERT inside Use only returns from Use, so the test stops here rather than run
        // cases on an empty digest.
        if (HasFatalFailure())
            return;
        const auto flipByte = [&](const std::string& relative, size_t at) { testing_support::FlipFileByte(Site(relative), at); };
        const struct {
            const char* fault;
            std::function<void()> damage;
            std::function<std::string()> expected;
            int problems;
        } cases[] = {
            {"none", [] {},
             [&] {
                 return std::string(key == "Bundles" ? "verify: bundles: all 1 are there with their digests"
                                                     : "verify: index bundles: all 1 are there with their digests");
             },
             0},
            {"missing bundle", [&] { fs::remove(Site(BundleName(Index(), 0))); },
             [&] { return BundleName(Index(), 0) + " is missing"; }, 1},
            {"a damaged bundle", [&] { flipByte(BundleName(Index(), 0), 100); },
             [&] { return BundleName(Index(), 0) + ": its SHA-256 is "; }, 1},
            {"a damaged index", [&] { flipByte(IndexName(), 30); }, [&] { return IndexName() + ": its SHA-256 is "; }, 1},
            {"missing index", [&] { fs::remove(Site(IndexName())); }, [&] { return IndexName() + " is missing"; }, 1},
            {"an index cut short",
             [&] {
                 // Cutting 40 bytes and re-digesting makes verify fail on parsing the index ("bad
                 // bundle index") rather than on its SHA-256.
                 std::string bytes = ReadFileBytes(Site(IndexName()));
                 bytes.resize(bytes.size() - 40);
                 ReplaceIndex(bytes);
             },
             [] { return std::string("bad bundle index packs/"); }, 1},
            // Members 0 and 1 trade their MD5s: each is now another file's pack (or pack index).
            {"members that are not their files' packs",
             [&] {
                 std::string bytes = ReadFileBytes(Site(IndexName()));
                 chunks::BundleIndex index = chunks::ReadBundleIndex(bytes, IndexName());
                 // Swapping two members' file digests keeps the index well formed, so two problems
                 // are counted, one for each member.
                 std::swap(index.Members[0].FileDigest, index.Members[1].FileDigest);
                 ReplaceIndex(chunks::WriteBundleIndex(index));
             },
             [&] { return BundleName(Index(), 0) + ": member 0 ("; }, 2},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fault);
            fs::remove_all(work_ / "site");
            fs::copy(work_ / "out", work_ / "site", fs::copy_options::recursive);
            // Index() must still be readable here, since the missing-index and missing-bundle
            // damages remove the files it reads.
            const std::string expected = c.expected();  // named before the damage
            c.damage();
            const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", server_->BaseUrl()});
            // Any problem at all makes verify exit 1; a clean site exits 0.
            EXPECT_EQ(result.ExitCode, c.problems == 0 ? 0 : 1) << result.Out << result.Err;
            EXPECT_NE(result.Out.find(expected), std::string::npos) << "expected " << expected << "\n" << result.Out;
            if (c.problems)
                EXPECT_NE(result.Out.find(std::to_string(c.problems) + " problem(s) in 30 listed files"), std::string::npos)
                    << result.Out;
        }
    }
}

}  // namespace
