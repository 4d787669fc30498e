// verify against the URL players use: the self launcher must keep them on it and take its
// list; --json for monitoring; every expiry shown as a UTC date.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "tests/support/TempDir.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/FakeLauncher.h"
#include "tests/tools/Nginx.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using tools_testing::ProgramResult;
using tools_testing::RunProgram;

namespace {

// The base path launchers put after their host.
const char ServedPath[] = "updater/c4/rus";

// Fixture for checking the self launcher against the URL players use. Nginx serves root, and the
// site lives at ServedPath below it, so the launcher's configured host and path can be compared
// with what verify is given.
class VerifySelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two minisign key pairs made without a password (-W): a is the launcher's key, and b
        // signs lists the launcher must refuse.
        ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work_ / "a.pub", "-s", work_ / "a.key"}).ExitCode, 0);
        ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-G", "-W", "-p", work_ / "b.pub", "-s", work_ / "b.key"}).ExitCode, 0);
        work_.Write("client/system/l2.exe", "the game");
        work_.Write("client/maps/a.unr", "a map");
        // The publish config names MyLauncher.exe as the self launcher.
        work_.Write("self.ini", "[list]\r\nSelf = MyLauncher.exe\r\n");
        // built.exe is a fake launcher whose config block names a host other than the test server;
        // configure-launcher rewrites it per case.
        work_.Write("built.exe", tools_testing::FakeLauncher({tools_testing::ConfigBlock("updates.example.invalid")}));
        // The served folder must exist under root before nginx starts on root.
        fs::create_directories(Site());
        server_ = std::make_unique<tools_testing::Nginx>(work_ / "root");
        // here_ is the loopback host and port as a launcher's --host or --mirror would name it.
        here_ = "127.0.0.1:" + std::to_string(server_->Port());
        // url_ ends in "/", matching the "updates from …/updater/c4/rus/" texts verify prints.
        url_ = server_->BaseUrl() + ServedPath + "/";
    }
    std::string Site() const { return work_ / (std::string("root/") + ServedPath); }
    // A launcher configured with options, published (with extra arguments) as the only
    // content of the served folder.
    void PublishWith(const std::vector<std::string>& configure, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"configure-launcher"};
        args.insert(args.end(), configure.begin(), configure.end());
        // configure-launcher writes MyLauncher.exe from built.exe with the given options.
        args.insert(args.end(), {work_ / "built.exe", work_ / "MyLauncher.exe"});
        ASSERT_EQ(RunProgram(TORVANE_PUBLISH_EXE, args).ExitCode, 0);
        // The served folder is cleared so only this publish's files are in it.
        fs::remove_all(Site());
        args = extra;
        // The extra publish arguments, such as --sign, go before the config, launcher, client and
        // site.
        args.insert(args.end(), {"--config", work_ / "self.ini", "--launcher", work_ / "MyLauncher.exe",
                                 work_ / "client", Site()});
        const ProgramResult published = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(published.ExitCode, 0) << published.Err;
    }
    // The rev: of the served signature's comment, and its expiry.
    minisign::ListComment ServedComment() const {
        return minisign::ParseListComment(
            minisign::ParseSignature(work_.Read(std::string("root/") + ServedPath + "/files.lst.bz2.minisig")).TrustedComment);
    }
    // From the key itself: the comment line of a key file gives the id without its leading zeros.
    std::string KeyId(const std::string& pub) const {
        // The id is taken from the public key file rather than from the expected JSON text, so it
        // matches what verify prints.
        return minisign::KeyIdText(minisign::ReadPublicKey(work_ / pub).KeyId);
    }

    TempDir work_;
    std::unique_ptr<tools_testing::Nginx> server_;
    std::string here_, url_;
};

TEST_F(VerifySelfTest, TheSelfLauncherMustUpdateFromTheUrlAndTakeItsList) {
    const std::string aPub = work_ / "a.pub", aKey = work_ / "a.key";
    // The 56 characters after the first newline of a.pub: its key line, as verify quotes it in the
    // expected messages.
    const std::string aKeyLine = work_.Read("a.pub").substr(work_.Read("a.pub").find('\n') + 1, 56);
    const struct {
        const char* what;
        std::function<void()> make;
        std::string expected;  // a problem line, or "" when the site passes
    } cases[] = {
        {"its host", [&] { PublishWith({"--host", here_}, {}); }, ""},
        {"one of its mirrors", [&] { PublishWith({"--host", "updates.example.com", "--mirror", here_}, {}); }, ""},
        {"its key signs the list", [&] { PublishWith({"--host", here_, "--public-key", aPub}, {"--sign", aKey}); }, ""},
        {"another host",
         [&] { PublishWith({"--host", "updates.example.com", "--mirror", "127.0.0.1:1"}, {}); },
         "verify: problem: MyLauncher.exe: the self launcher updates from http://updates.example.com/updater/c4/rus/, "
         "http://127.0.0.1:1/updater/c4/rus/, not from " + url_ +
             ": players who take it leave this server; configure it with --host or --mirror for this URL\n"},
        {"another scheme", [&] { PublishWith({"--host", here_, "--scheme", "https"}, {}); },
         "MyLauncher.exe: the self launcher updates from https://" + here_ + "/updater/c4/rus/, not from " + url_},
        {"the list signed by another key",
         [&] {
             PublishWith({"--host", here_, "--public-key", aPub}, {"--sign", aKey});
             // The same trusted comment as the published signature, so the only difference left is
             // the key that signs.
             const std::string comment = "file:files.lst.bz2 rev:" + std::to_string(ServedComment().Rev);
             ASSERT_EQ(RunProgram("/usr/bin/minisign", {"-S", "-s", work_ / "b.key", "-m", Site() + "/files.lst.bz2",
                                                        "-t", comment}).ExitCode, 0);
         },
         "MyLauncher.exe: the self launcher takes only lists signed with " + aKeyLine +
             ", and the list's signature does not verify with it ("},
        {"the signature taken away",
         [&] {
             PublishWith({"--host", here_, "--public-key", aPub}, {"--sign", aKey});
             fs::remove(Site() + "/files.lst.bz2.minisig");
         },
         "MyLauncher.exe: the self launcher takes only lists signed with " + aKeyLine +
             ", and the list is not signed: players who take it refuse every list\n"},
        {"another channel",
         [&] { PublishWith({"--host", here_, "--public-key", aPub, "--channel", "staging"}, {"--sign", aKey}); },
         "for channel staging, and the list is signed for channel live: players who take it refuse the list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case publishes anew, so nothing carries over between cases.
        c.make();
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, {"verify", url_});
        EXPECT_EQ(result.ExitCode, c.expected.empty() ? 0 : 1) << result.Out << result.Err;
        // A passing case must also say that the launcher updates from this URL and takes its list.
        if (c.expected.empty())
            EXPECT_NE(result.Out.find("verify: the self launcher updates from " + url_ + " and takes its list\n"),
                      std::string::npos) << result.Out;
        else
            EXPECT_NE(result.Out.find(c.expected), std::string::npos) << result.Out;
        // A folder has no URL to compare with: the launcher is not looked at.
        if (std::string(c.what) == "another host")
            EXPECT_EQ(RunProgram(TORVANE_PUBLISH_EXE, {"verify", Site()}).ExitCode, 0);
    }
}

TEST_F(VerifySelfTest, JsonForMonitoring) {
    // The list is signed by a for 30 days on channel live; the cases below check the JSON verify
    // gives for it.
    PublishWith({"--host", here_, "--public-key", work_ / "a.pub"},
                {"--sign", work_ / "a.key", "--expires-after", "30d", "--channel", "live"});
    const minisign::ListComment comment = ServedComment();
    // The expected JSON needs the expiry, so a list without one stops the test here.
    ASSERT_TRUE(comment.Expires);
    // Revision and key id come from the served signature and the key file, so the expected text
    // follows whatever the publish chose.
    const std::string head = "{\"revision\":" + std::to_string(comment.Rev) + ",\"signed_by\":\"" + KeyId("a.pub") + "\",";
    const std::string expires = "\"expires\":\"" + minisign::UtcIso8601(*comment.Expires) + "\"";
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::function<void()> damage;
        int exitCode;
        std::string json;
    } cases[] = {
        {"a good site, its signature checked", {"--public-key", work_ / "a.pub"}, [] {}, 0,
         head + "\"signature_checked\":true,\"channel\":\"live\"," + expires +
             ",\"files_checked\":3,\"failures\":[],\"ok\":true}\n"},
        {"an archive missing, signature not checked", {}, [&] { fs::remove(Site() + "/maps/a.unr.bz2"); }, 1,
         head + "\"signature_checked\":false,\"channel\":\"live\"," + expires +
             ",\"files_checked\":3,\"failures\":[{\"path\":\"maps\\\\a.unr\",\"reason\":\"its archive maps/a.unr.bz2 is "
             "missing (HTTP status 404: " + url_ + "maps/a.unr.bz2)\"}],\"ok\":false}\n"},
        {"no list", {}, [&] { fs::remove(Site() + "/files.lst.bz2"); }, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The damage is not undone: cases run in order, so in "no list" the archive of the
        // previous case is still missing.
        c.damage();
        std::vector<std::string> args = {"verify", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(url_);
        // The URL goes after --json and the case's options.
        const ProgramResult result = RunProgram(TORVANE_PUBLISH_EXE, args);
        EXPECT_EQ(result.ExitCode, c.exitCode) << result.Out << result.Err;
        if (!c.json.empty())
            EXPECT_EQ(result.Out, c.json);
        else
            EXPECT_EQ(result.Out.rfind("{\"revision\":null,\"signed_by\":null,\"signature_checked\":false,\"channel\":null,"
                                       "\"expires\":null,\"files_checked\":0,\"failures\":[{\"path\":\"files.lst.bz2\","
                                       "\"reason\":\"missing (", 0), 0u) << result.Out;
    }
}

// Publishing and verifying keep saying when the list expires; dropping the expiry is warned of.
TEST_F(VerifySelfTest, TheExpiryStaysInSight) {
    // Each step publishes over the site the previous step left, so each list's expiry is compared
    // with the one before it.
    const std::string key = work_ / "a.key";
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool expires;      // the list signed after it names an expiry
        bool warned;       // the publish warns that the expiry is gone
    } steps[] = {
        {"signed with an expiry", {"--sign", key, "--expires-after", "30d"}, true, false},
        {"signed again with one", {"--sign", key, "--expires-after", "12h"}, true, false},
        {"signed without", {"--sign", key}, false, true},
        {"signed without again", {"--sign", key}, false, false},
        {"with an expiry once more", {"--sign", key, "--expires-after", "1d"}, true, false},
        // A new list: an unchanged one keeps its signature.
        {"unsigned on purpose", {"--unsigned"}, false, true},
    };
    // The expiry of the previous step's list, empty when it had none; it is quoted in the warning.
    std::string expiryBefore;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        std::vector<std::string> args = s.args;
        args.insert(args.end(), {work_ / "client", Site()});
        // A new file changes the list, so this publish writes a new, unsigned one instead of
        // keeping the old signature.
        if (s.args[0] == "--unsigned")
            work_.Write("client/maps/b.unr", "another map");
        const ProgramResult published = RunProgram(TORVANE_PUBLISH_EXE, args);
        ASSERT_EQ(published.ExitCode, 0) << published.Err;
        const ProgramResult verified = RunProgram(TORVANE_PUBLISH_EXE, {"verify", url_});
        // Verify passes whether or not the list is signed or expires, since no --public-key is
        // given.
        EXPECT_EQ(verified.ExitCode, 0) << verified.Out;
        std::string expiry;
        if (s.expires) {
            // The expiry is read back from the served signature and printed the way publish and
            // verify print it.
            expiry = minisign::UtcText(*ServedComment().Expires);
            EXPECT_NE(published.Out.find("torvane-publish: files.lst.bz2 expires " + expiry + ": publish again before then\n"),
                      std::string::npos) << published.Out;
            EXPECT_NE(verified.Out.find("; the list expires " + expiry + "\n"), std::string::npos) << verified.Out;
        } else {
            // With no expiry, publish's output never mentions "expires".
            EXPECT_EQ(published.Out.find("expires"), std::string::npos) << published.Out;
            EXPECT_NE(verified.Out.find(s.args[0] == "--unsigned" ? "the list is not signed\n" : "; the list never expires\n"),
                      std::string::npos) << verified.Out;
        }
        const std::string warning = "torvane-publish: warning: the list had an expiry (" + expiryBefore +
                                    ") and the new one never expires: publish with --sign KEY --expires-after DURATION "
                                    "to keep one\n";
        // Only a step that drops an expiry the previous list had is warned. The second publish
        // without one is not, since its previous list had none either.
        if (s.warned)
            EXPECT_NE(published.Err.find(warning), std::string::npos) << published.Err;
        else
            EXPECT_EQ(published.Err.find("warning: the list had an expiry"), std::string::npos) << published.Err;
        // The next step compares against this step's list.
        expiryBefore = expiry;
    }
}

}  // namespace
