// torvane-publish verify against a published site served by nginx on loopback: a good site
// passes, and each kind of fault a mirror or CDN can bring is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "data/Misc.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/Bunzip.h"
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

// The list names files with backslashes where the site's paths use slashes.
std::string ListPath(const std::string& name) { return ReplaceAll(name, "/", "\\"); }

// Fixture for the archive checks. The sample client is published twice with one file changed, so
// the site is at Rev 2 and a stale copy of that file's first archive is kept for a mirror that
// missed the second publish.
class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Twelve files, which is the count every expected summary names.
        names_ = sample::MakeSampleClient(work_ / "client", sample::SampleOptions{12, 256 << 10, 5});
        ASSERT_EQ(Publish().ExitCode, 0);
        // What a mirror that missed the next publish still holds for the first file.
        fs::copy_file(Archive(work_ / "out", 1), work_ / "stale.bz2");
        WriteFileBytes((fs::path(work_ / "client") / names_[1]).string(), "the new version");
        // The second publish writes the list and archives the cases damage; "none" expects Rev 2.
        ASSERT_EQ(Publish().ExitCode, 0);
        // The initial site copy; each case rebuilds it from out anyway.
        fs::copy(work_ / "out", work_ / "site", fs::copy_options::recursive);
        server_ = std::make_unique<tools_testing::Nginx>(work_ / "site");
    }

    ProgramResult Publish() { return RunProgram(TORVANE_PUBLISH_EXE, {work_ / "client", work_ / "out"}); }
    // root may be out or the site, since both hold archives at the same relative paths.
    std::string Archive(const std::string& root, size_t index) const { return root + "/" + names_[index] + ".bz2"; }

    TempDir work_;
    std::vector<std::string> names_;
    std::unique_ptr<tools_testing::Nginx> server_;
};

TEST_F(VerifyTest, AGoodSitePassesAndEachFaultIsNamed) {
    const std::string site = work_ / "site";
    // The list's size field of one file, set to size.
    const auto setSizeField = [&](size_t index, const std::string& size) {
        // The entry is found by the archive size in out, and its size field is the last field
        // before the CRLF.
        const std::string archiveSize = std::to_string(fs::file_size(Archive(work_ / "out", index)));
        std::string list = tools_testing::BunzipFile(site + "/files.lst.bz2");
        const std::string entry = "|" + archiveSize + "\r\n";
        // The search starts at the file's own entry, so a matching size on an earlier line is
        // skipped.
        const size_t at = list.find(entry, list.find(ListPath(names_[index]) + "|"));
        list.replace(at, entry.size(), "|" + size + "\r\n");
        // The list is recompressed with no signature to refresh, since this site is published
        // unsigned.
        WriteFileBytes(site + "/files.lst.bz2", testing_support::Bz2Compress(list));
    };
    // 80 MiB of zeros, which compress small but unpack past the 67108864-byte limit the bomb case
    // expects.
    const std::string bomb = testing_support::Bz2Compress(std::string(80u << 20, '\0'));
    const struct {
        const char* fault;
        std::function<void()> damage;
        std::string expected;
    } cases[] = {
        {"none", [] {}, "all 12 listed files match (Rev 2"},
        // Of the listed size: a larger one is refused for its size before its contents count.
        {"stale archive", [&] {
             fs::copy_file(work_ / "stale.bz2", Archive(site, 1), fs::copy_options::overwrite_existing);
             // The size field is set to the stale archive's size, so the size check passes and
             // only its contents are wrong.
             setSizeField(1, std::to_string(fs::file_size(work_ / "stale.bz2")));
         },
         ListPath(names_[1]) + ": its archive unpacks to other contents than listed"},
        {"missing archive", [&] { fs::remove(Archive(site, 4)); },
         ListPath(names_[4]) + ": its archive " + names_[4] + ".bz2 is missing"},
        {"truncated archive", [&] {
             const std::string archive = ReadFileBytes(Archive(site, 7));
             WriteFileBytes(Archive(site, 7), archive.substr(0, archive.size() / 2));
         },
         ListPath(names_[7]) + ": its archive " + names_[7] + ".bz2 is cut short"},
        {"wrong size field", [&] {
             const std::string archiveSize = std::to_string(fs::file_size(Archive(site, 9)));
             std::string list = tools_testing::BunzipFile(site + "/files.lst.bz2");
             const std::string entry = "|" + archiveSize + "\r\n";
             const size_t at = list.find(entry, list.find(ListPath(names_[9]) + "|"));
             // Appending "1" to the digits makes the field ten times the size plus one, which the
             // expected text spells out.
             list.replace(at, entry.size(), "|" + archiveSize + "1\r\n");
             WriteFileBytes(site + "/files.lst.bz2", testing_support::Bz2Compress(list));
         },
         ListPath(names_[9]) + ": its archive is " + std::to_string(fs::file_size(Archive(site, 9))) +
             " bytes, the list's size field says " + std::to_string(fs::file_size(Archive(site, 9))) + "1"},
        {"size field too small", [&] { setSizeField(5, std::to_string(fs::file_size(Archive(site, 5)) - 1)); },
         ListPath(names_[5]) + ": its archive " + names_[5] + ".bz2 is larger than the list's size field says (" +
             std::to_string(fs::file_size(Archive(work_ / "out", 5)) - 1) + " bytes): reading stopped there"},
        {"bomb", [&] {
             WriteFileBytes(Archive(site, 3), bomb);
             // The size field matches the bomb, so only the unpacked size refuses it.
             setSizeField(3, std::to_string(bomb.size()));
         },
         ListPath(names_[3]) + ": its archive " + names_[3] + ".bz2 is bad: unpacks to more than 67108864 bytes: "
             "unpacking stopped there"},
    };
    for (const auto& c : cases) {
        // Each case starts from an untouched copy of out.
        fs::remove_all(site);
        fs::copy(work_ / "out", site, fs::copy_options::recursive);
        c.damage();
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", server_->BaseUrl()});
        EXPECT_EQ(result.ExitCode, std::string(c.fault) == "none" ? 0 : 1) << c.fault << "\n" << result.Out << result.Err;
        EXPECT_NE(result.Out.find(c.expected), std::string::npos) << c.fault << ": expected " << c.expected << "\n" << result.Out;
        // Every damaged case counts exactly one problem among the 12 files.
        if (std::string(c.fault) != "none")
            EXPECT_NE(result.Out.find("1 problem(s) in 12 listed files"), std::string::npos) << c.fault << "\n" << result.Out;
    }
}

// An archive that is no bzip2 from its first byte on is refused there, whatever follows: here
// a body that would trickle in for a long time.
TEST(VerifyStreams, AStreamThatIsNoBzip2IsRefusedAtItsFirstBytes) {
    testing_support::HttpServer server;
    // The listed size is the trickling body's length, so no size check refuses the archive first.
    const std::string entry = "_test\\trickle\\a.dat|0123456789abcdef0123456789abcdef|" +
                              std::to_string(testing_support::HttpServer::TrickleLength);
    // A minimal list: settings with Rev 1 and ModHosts 0, and the one critical file.
    server.Serve("/files.lst.bz2",
                 testing_support::Bz2Compress("[settings]\r\nRev|1\r\nModHosts|0\r\n[/settings]\r\n"
                                              "[files_critical]\r\n" + entry + "\r\n[/files_critical]\r\n"));
    const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", server.BaseUrl()});
    // Released only after verify has returned, which shows verify finished without reading the
    // whole body.
    server.ReleaseHostile();
    EXPECT_EQ(result.ExitCode, 1) << result.Out << result.Err;
    EXPECT_NE(result.Out.find("verify: problem: _test\\trickle\\a.dat: its archive _test/trickle/a.dat.bz2 is bad: not a "
                              "bzip2 archive: it does not begin with \"BZh\" and a block size digit"),
              std::string::npos)
        << result.Out;
}

TEST_F(VerifyTest, AMissingListAndBadUsage) {
    fs::remove(work_ / "site/files.lst.bz2");
    const ProgramResult missing = RunProgram(TORVANE_PUBLISH_EXE, {"verify", server_->BaseUrl()});
    EXPECT_EQ(missing.ExitCode, 1);
    // A missing list is one problem and exit code 1.
    EXPECT_NE(missing.Out.find("verify: problem: files.lst.bz2: missing"), std::string::npos) << missing.Out;
    // A path that is neither an existing folder nor a URL is a usage error, exit code 2.
    const ProgramResult usage = RunProgram(TORVANE_PUBLISH_EXE, {"verify", work_ / "nowhere"});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_NE(usage.Err.find("is neither a folder nor an http(s) URL"), std::string::npos) << usage.Err;
    // A published folder is checked the same way as its server.
    const ProgramResult folder = RunProgram(TORVANE_PUBLISH_EXE, {"verify", work_ / "out"});
    // Verifying out itself passes, just as its copy served by nginx does.
    EXPECT_EQ(folder.ExitCode, 0) << folder.Out;
}

}  // namespace

namespace {

// A site signed with minisign: verify --public-key checks the signature as launchers built with
// the key do.
TEST_F(VerifyTest, WithAPublicKeyTheListMustCarryItsSignature) {
    const std::string pub = work_ / "torvane.pub", sec = work_ / "torvane.key";
    // A password-less key pair (-W) made for this test.
    ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", pub, "-s", sec}).ExitCode, 0);
    const std::string site = work_ / "site";
    // The trusted comment the launchers want: the list's file name and revision.
    const std::string list = tools_testing::BunzipFile(work_ / "out/files.lst.bz2");
    const size_t revAt = list.find("Rev|") + 4;
    // The Rev value runs from after "Rev|" to the end of its line.
    const std::string rev = list.substr(revAt, list.find_first_of("\r\n", revAt) - revAt);
    const std::string vouched = "file:files.lst.bz2 rev:" + rev;
    auto signWith = [&](const std::string& comment) {
        return RunProgram("/usr/bin/minisign", {"-S", "-s", sec, "-m", site + "/files.lst.bz2", "-t", comment}).ExitCode;
    };
    // Signs with exactly the comment launchers expect.
    auto sign = [&] { return signWith(vouched); };
    const struct {
        const char* fault;
        std::function<void()> damage;
        std::string expected;
    } cases[] = {
        {"none", [&] { ASSERT_EQ(sign(), 0); }, "its signature verifies with the key"},
        {"no signature", [] {}, "files.lst.bz2.minisig: missing; launchers built with the key refuse the list"},
        {"list changed after signing", [&] {
             ASSERT_EQ(sign(), 0);
             std::string list = tools_testing::BunzipFile(site + "/files.lst.bz2");
             // One more CRLF after signing changes the bytes, so the signature no longer verifies.
             WriteFileBytes(site + "/files.lst.bz2", testing_support::Bz2Compress(list + "\r\n"));
         },
         "files.lst.bz2.minisig: "},
        {"minisign's own comment", [&] {
             // Without -t, minisign writes its own trusted comment, which holds no rev:.
             ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-S", "-s", sec, "-m", site + "/files.lst.bz2"}).ExitCode, 0);
         },
         "files.lst.bz2.minisig: the trusted comment holds no rev:"},
        {"another file", [&] { ASSERT_EQ(signWith("file:evil.exe rev:" + rev), 0); },
         "its trusted comment names file:evil.exe, not files.lst.bz2; launchers built with the key refuse the list"},
        {"another revision", [&] { ASSERT_EQ(signWith("file:files.lst.bz2 rev:999"), 0); },
         "its trusted comment vouches for rev:999, the list is revision " + rev},
        {"expired", [&] { ASSERT_EQ(signWith(vouched + " expires:1"), 0); },
         "the list expired at 1970-01-01 00:00:01 UTC; launchers built with the key refuse the list"},
    };
    for (const auto& c : cases) {
        fs::remove_all(site);
        // The site is restored from out, which has no .minisig, so "no signature" needs no damage
        // of its own.
        fs::copy(work_ / "out", site, fs::copy_options::recursive);
        c.damage();
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", "--public-key", pub, server_->BaseUrl()});
        EXPECT_EQ(result.ExitCode, std::string(c.fault) == "none" ? 0 : 1) << c.fault << "\n" << result.Out << result.Err;
        EXPECT_NE(result.Out.find(c.expected), std::string::npos) << c.fault << ": expected " << c.expected << "\n" << result.Out;
    }
}

}  // namespace

// Against a URL, verify keeps several requests under way, as launchers do, over connections it
// reuses; --jobs sets how many.
TEST_F(VerifyTest, AgainstAUrlSeveralRequestsAreUnderWayAtOnce) {
    // Zero means no --jobs option, so verify uses its default of at most 6 at once.
    for (const int jobs : {0, 3, 1}) {
        SCOPED_TRACE(jobs);
        testing_support::HttpServer server;
        server.ServeFolder(work_ / "site");
        // Each answer is held 100 ms, so requests verify has under way overlap long enough to be
        // counted together.
        server.HoldAnswers(std::chrono::milliseconds(100));
        std::vector<std::string> args = {"verify", server.BaseUrl()};
        if (jobs > 0)
            args.insert(args.begin() + 1, {"--jobs", std::to_string(jobs)});
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
        const int most = jobs > 0 ? jobs : 6;
        EXPECT_LE(server.MostHeldAtOnce(), most);
        // With --jobs 1 at most one request is under way; otherwise at least two must have
        // overlapped.
        EXPECT_GE(server.MostHeldAtOnce(), std::min(most, 2));
        // One more at most: the connection of the signature's 404 closes, its body unread.
        EXPECT_LE(server.Connections(), static_cast<size_t>(most) + 1);
    }
}
