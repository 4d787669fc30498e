// The few words a failed run gives its view beside "Update Failed": the first thing that went
// wrong, and where the rest is told.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/FileFaults.h"
#include "tests/support/Bz2Compress.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/sign/Keygen.h"
#include "tools/publish/sign/Signer.h"
#include "update/run/GetFilesThr.h"
#include "update/run/RunReason.h"

using namespace testing_support;

namespace {

// List entries use backslashes. The site's archive names and the reasons shown use forward
// slashes.
const std::string L2 = "system\\l2.exe";

// A key pair made by the publisher's own key maker, and its signatures.
class Keys {
public:
    // Makes a real key pair in the class's own temporary folder and reads the secret back with an
    // empty passphrase. dir_ is declared before the other members, so it exists before the key
    // files are written into it.
    Keys()
        : publicLine_(publish::GenerateKeyPair(dir_ / "list.pub", dir_ / "list.key")),
          secret_(publish::ReadSecretKey(dir_ / "list.key", [] { return std::string(); })) {}
    const std::string& PublicLine() const { return publicLine_; }
    std::string Sign(const std::string& bytes, const std::string& comment) const {
        return publish::SignContent(secret_, bytes, comment);
    }

private:
    TempDir dir_;
    std::string publicLine_;
    publish::SecretKey secret_;
};

const Keys& TheKeys() {
    // A function-local static makes the key pair once, and every case signs with that same pair.
    static const Keys keys;
    return keys;
}

// The site's list, signed for rev with the comment's other words.
void PublishSigned(UpdateSite& site, const ListText& text, const std::string& more = std::string()) {
    // The signature covers the compressed bytes exactly as they are served, and its comment
    // carries the list's rev plus any extra words such as channel or expiry.
    const std::string list = Bz2Compress(text.Text());
    site.PublishRaw("files.lst.bz2", list);
    site.PublishRaw("files.lst.bz2.minisig",
                    TheKeys().Sign(list, "file:files.lst.bz2 rev:" + text.Rev + (more.empty() ? "" : " " + more)));
}

struct Case {
    const char* name;
    // Prepares the site and the game folder; may change the run's settings.
    std::function<void(UpdateSite&, TempDir&, RunSettings&)> prepare;
    const char* reason;
    // When set, the run goes to RefusedBaseUrl, so whatever was prepared on the site is never
    // reached.
    bool refused = false;  // the run asks a host that refuses connections instead of the site
};

// Self-update is turned off, so each case fails only for the reason it sets up. The clock is
// fixed, which matters for the expiry case.
RunSettings Logged() {
    RunSettings settings;
    settings.SelfUpdateAllowed = false;
    settings.PrepareWorker = [](GFilesThread& worker) {
        worker.KeepRunLog = true;
        worker.UnixNow = [] { return int64_t{1797469323}; };
    };
    return settings;
}

// Giving the run a public key makes a valid list signature required.
void Signed(RunSettings& settings) { settings.ListPublicKey = TheKeys().PublicLine(); }

}  // namespace

TEST(RunReason, TheFirstFailureInAFewWords) {
    const Case cases[] = {
        {"every host refuses connections", [](UpdateSite&, TempDir&, RunSettings&) {},
         "Server unreachable: see torvane.log", true},
        {"no list on the server", [](UpdateSite&, TempDir&, RunSettings&) {},
         "Update list not available: see torvane.log"},
        {"a list that is no bzip2",
         [](UpdateSite& site, TempDir&, RunSettings&) { site.PublishRaw("files.lst.bz2", "no bzip2 at all"); },
         "Update list damaged: see torvane.log"},
        {"a signed run, no signature",
         [](UpdateSite& site, TempDir&, RunSettings& settings) {
             // The list is published without any .minisig beside it, while the run now demands
             // one.
             Signed(settings);
             site.PublishList(ListText().Text());
         },
         "Signature not valid: see torvane.log"},
        {"a signed list older than the one taken before",
         [](UpdateSite& site, TempDir& game, RunSettings& settings) {
             Signed(settings);
             // The state file already records rev 9. The expected reason shows that the default
             // ListText rev counts as older than that.
             game.Write("torvane.state", "rev|9\n");
             PublishSigned(site, ListText());
         },
         "List older than installed: see torvane.log"},
        {"a list of another channel",
         [](UpdateSite& site, TempDir&, RunSettings& settings) {
             Signed(settings);
             PublishSigned(site, ListText(), "channel:staging");
         },
         "List of another channel: see torvane.log"},
        {"an expired list",
         [](UpdateSite& site, TempDir&, RunSettings& settings) {
             Signed(settings);
             // The fixed clock is far later than second 1000, so this list has expired.
             PublishSigned(site, ListText(), "expires:1000");
         },
         "Update list expired: see torvane.log"},
        {"a file no host has",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish(L2, "new l2");
             site.Withdraw("system/l2.exe.bz2");
             ListText list;
             list.Critical = {site.Entry(L2)};
             site.PublishList(list.Text());
         },
         "system/l2.exe failed on every server: see torvane.log"},
        {"a file whose archive unpacks to other bytes",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish(L2, "new l2");
             ListText list;
             // The list gives the hash of other bytes. The archive unpacks fine, but its content
             // does not match what the list expects.
             list.Critical = {L2 + "|" + Md5Hex("another l2") + "|100"};
             site.PublishList(list.Text());
         },
         "system/l2.exe failed on every server: see torvane.log"},
        {"the first of two failures",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish("a.dat", "a");
             site.Publish("b.dat", "b");
             site.Withdraw("a.dat.bz2");
             site.Withdraw("b.dat.bz2");
             ListText list;
             list.Critical = {site.Entry("a.dat"), site.Entry("b.dat")};
             site.PublishList(list.Text());
         },
         "a.dat failed on every server: see torvane.log"},
        {"a path out of the game folder",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish("a.dat", "a");
             ListText list;
             // The unsafe entry comes first and stops the run. The reason turns its backslash into
             // a forward slash.
             list.Critical = {"..\\outside.dat|" + Md5Hex("x") + "|10", site.Entry("a.dat")};
             site.PublishList(list.Text());
         },
         "Unsafe path ../outside.dat: see torvane.log"},
        {"a full disk",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish(L2, std::string(5000, 'l'));
             ListText list;
             list.Critical = {site.Entry(L2)};
             site.PublishList(list.Text());
             // Writes to the partial download past its first 100 bytes fail. The 5000-byte file is
             // sure to cross that limit.
             platform::testing::FailWritesPast("l2.exe.torvane-part", 100);
         },
         "Disk full: see torvane.log"},
        {"a deep path is cut to its file name",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             const std::string deep = "textures\\environment\\northern_isle\\cliffs.utx";
             site.Publish(deep, "cliffs");
             site.Withdraw("textures/environment/northern_isle/cliffs.utx.bz2");
             ListText list;
             list.Critical = {site.Entry(deep)};
             site.PublishList(list.Text());
         },
         ".../cliffs.utx failed on every server: see torvane.log"},
        {"a run without its log names none",
         [](UpdateSite&, TempDir&, RunSettings& settings) { settings.PrepareWorker = nullptr; },
         "Server unreachable", true},
        {"a run that went well gives none",
         [](UpdateSite& site, TempDir&, RunSettings&) {
             site.Publish(L2, "new l2");
             ListText list;
             list.Critical = {site.Entry(L2)};
             site.PublishList(list.Text());
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        TempDir game;
        RunSettings settings = Logged();
        c.prepare(site, game, settings);
        const RunOutcome run =
            c.refused ? RunUpdateAt(game.Path(), RefusedBaseUrl(), settings) : RunUpdate(game.Path(), site, settings);
        // Stops the injected write failures after every case, so the full-disk case cannot leak
        // into the cases that follow it.
        platform::testing::StopFailingWrites();
        // An empty reason stands for a run that succeeded.
        EXPECT_EQ(run.Status, *c.reason ? "Update Failed" : "All the files have been updated");
        EXPECT_EQ(run.Reason, c.reason);
        // The log tells the rest: the run's failures or refusals, whatever the short words.
        if (std::string(c.reason).find("torvane.log") != std::string::npos) {
            const std::string log = game.Read("torvane.log");
            // The refused-host case logs refusals rather than "failed: " lines, so either one will
            // do.
            EXPECT_TRUE(log.find("failed: ") != std::string::npos || log.find("refused") != std::string::npos) << log;
        }
    }
}

// Every kind has words of its own, none longer than the status line holds.
TEST(RunReason, EveryKindIsShortAndItsOwn) {
    const std::string deep(200, 'x');
    struct Kind { FailureKind kind; const char* subject; const char* words; };
    const Kind kinds[] = {
        {FailureKind::ServerUnreachable, "", "Server unreachable"},
        {FailureKind::ListNotServed, "", "Update list not available"},
        {FailureKind::ListDamaged, "", "Update list damaged"},
        {FailureKind::ListOlder, "", "List older than installed"},
        {FailureKind::SignatureInvalid, "", "Signature not valid"},
        {FailureKind::OtherChannel, "", "List of another channel"},
        {FailureKind::ListExpired, "", "Update list expired"},
        {FailureKind::StateDamaged, "", "torvane.state damaged"},
        {FailureKind::UnsafePath, "..\\a.dat", "Unsafe path ../a.dat"},
        {FailureKind::DiskFull, "", "Disk full"},
        {FailureKind::DiskRefused, "", "Disk refused a write"},
        {FailureKind::FileFailed, "system\\l2.exe", "system/l2.exe failed on every server"},
        {FailureKind::FileNotReplaced, "system\\l2.exe", "system/l2.exe cannot be replaced"},
        {FailureKind::FileFailed, "textures\\environment\\cliffs_north.utx", ".../cliffs_north.utx failed on every server"},
        {FailureKind::LauncherUpdate, "", "Launcher update not valid"},
        {FailureKind::RunStopped, "", "Run stopped by an error"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.words);
        // Subjects are written with forward slashes. A deep path keeps only its file name behind
        // ".../".
        EXPECT_EQ(ShortReason({k.kind, k.subject}), k.words);
    }
    // A name longer than the line is cut in its middle, its ending kept.
    const std::string cut = ShortReason({FailureKind::FileFailed, "maps\\" + deep + ".dat"});
    // Even the last folder is too long here, so the middle of the name becomes "...". The name
    // part comes to 32 characters: ".../", 3 x's, "...", 18 x's and ".dat".
    EXPECT_EQ(cut, ".../xxx..." + std::string(18, 'x') + ".dat failed on every server");
}
