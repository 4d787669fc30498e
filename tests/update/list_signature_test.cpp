// A run with a list key acts only on a list signed with it: every damage to the list or its
// signature, a trusted comment that does not vouch for this list, an expired list or one older
// than the folder accepted before ends in "Update Failed" before anything is checked, fetched or
// written. Lists are signed by the real minisign tool; the server is a real one on loopback that
// counts requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/Minisign.h"
#include "tests/support/Bz2Compress.h"
#include "tests/tools/ChildProcess.h"
#include "tests/support/ShortLimits.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;

namespace {

const std::string L2 = "system\\l2.exe";
const std::string Self = "Torvane.exe";

class Keys {
public:
    Keys() {
        for (const char* name : {"op", "other"})
            EXPECT_EQ(tools_testing::RunProgram(MINISIGN_EXE, {"-G", "-W", "-p", dir / (std::string(name) + ".pub"), "-s",
                                                                dir / (std::string(name) + ".key")})
                          .ExitCode,
                      0);
    }
    std::string PublicLine(const std::string& name) const {
        return minisign::FormatPublicKey(minisign::ReadPublicKey(dir / (name + ".pub")));
    }
    // minisign's signature of bytes, made with the named key, with that trusted comment.
    std::string Sign(const std::string& bytes, const std::string& name,
                     const std::string& comment = "file:files.lst.bz2 rev:6") const {
        dir.Write("signed", bytes);
        EXPECT_EQ(tools_testing::RunProgram(MINISIGN_EXE, {"-S", "-s", dir / (name + ".key"), "-m", dir / "signed",
                                                           "-x", dir / "signed.minisig", "-t", comment})
                      .ExitCode,
                  0);
        return dir.Read("signed.minisig");
    }

    TempDir dir;
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

std::map<std::string, std::string> Snapshot(const TempDir& game) {
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesBelow(game.Path()))
        files[path] = game.Read(path);
    return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct SignedSite {
    UpdateSite site;
    std::string list;       // files.lst.bz2 as signed
    std::string signature;  // its .minisig by the operator's key
};

void Prepare(SignedSite& s) {
    s.site.Publish(L2, "l2 program, new build");
    s.site.Publish(Self, "launcher, new build");
    ListText text;
    text.Rev = "6";
    text.Self = {s.site.Entry(Self)};
    text.Critical = {s.site.Entry(L2)};
    s.list = Bz2Compress(text.Text());
    s.signature = TheKeys().Sign(s.list, "op");
}

TEST(ListSignature, ASignedListIsUsed) {
    SignedSite s;
    Prepare(s);
    s.site.PublishRaw("files.lst.bz2", s.list);
    s.site.PublishRaw("files.lst.bz2.minisig", s.signature);
    TempDir game;
    game.Write("system/l2.exe", "l2 program, old build");
    RunSettings settings;
    settings.ListPublicKey = TheKeys().PublicLine("op");
    settings.SelfUpdateAllowed = false;
    const RunOutcome outcome = RunUpdate(game.Path(), s.site, settings);
    EXPECT_EQ(outcome.Status, "All the files have been updated");
    EXPECT_EQ(outcome.ListRefused, "");
    EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, new build");
    EXPECT_EQ(s.site.Requests("files.lst.bz2.minisig"), 1);
    EXPECT_EQ(FilesBelow(game.Path()), (std::vector<std::string>{"system/l2.exe", "torvane.files", "torvane.state"}));
    EXPECT_EQ(game.Read("torvane.state"), "rev|6\n");
}

TEST(ListSignature, WithoutAKeyNoSignatureIsAskedFor) {
    SignedSite s;
    Prepare(s);
    s.site.PublishRaw("files.lst.bz2", s.list);
    TempDir game;
    RunSettings settings;
    settings.SelfUpdateAllowed = false;
    EXPECT_EQ(RunUpdate(game.Path(), s.site, settings).Status, "All the files have been updated");
    EXPECT_EQ(s.site.Requests("files.lst.bz2.minisig"), 0);
}

TEST(ListSignature, EveryDamageEndsTheRunBeforeAnythingIsDone) {
    struct Case {
        const char* name;
        std::function<void(SignedSite&)> damage;  // what the server holds then
        std::string refusal;                      // how the reason begins, after the file name
        int pairs = 1;  // list and signature fetched this often: a mismatch asks for both again
    } cases[] = {
        {"one byte of the list changed",
         [](SignedSite& s) {
             std::string list = s.list;
             list[list.size() / 2] ^= 0x01;
             s.site.PublishRaw("files.lst.bz2", list);
             s.site.PublishRaw("files.lst.bz2.minisig", s.signature);
         },
         "the signature does not match the file", 2},
        {"signature missing",
         [](SignedSite& s) { s.site.PublishRaw("files.lst.bz2", s.list); },
         ""},
        {"signed with another key",
         [](SignedSite& s) {
             s.site.PublishRaw("files.lst.bz2", s.list);
             s.site.PublishRaw("files.lst.bz2.minisig", TheKeys().Sign(s.list, "other"));
         },
         "signed with another key"},
        {"trusted comment edited",
         [](SignedSite& s) {
             s.site.PublishRaw("files.lst.bz2", s.list);
             s.site.PublishRaw("files.lst.bz2.minisig", Replace(s.signature, "rev:6", "rev:9"));
         },
         "the trusted comment's signature does not verify"},
        {"truncated signature file",
         [](SignedSite& s) {
             s.site.PublishRaw("files.lst.bz2", s.list);
             s.site.PublishRaw("files.lst.bz2.minisig", s.signature.substr(0, s.signature.size() / 2));
         },
         ""},
        {"404 for the signature",
         [](SignedSite& s) {
             s.site.PublishRaw("files.lst.bz2", s.list);
             s.site.Server().Serve("/updater/files.lst.bz2.minisig", "<html><body>404 Not Found</body></html>", 404);
         },
         ""},
        {"a valid signature of an older list",
         [](SignedSite& s) {
             s.site.PublishRaw("files.lst.bz2", s.list);
             s.site.PublishRaw("files.lst.bz2.minisig", TheKeys().Sign(Bz2Compress("[settings]\r\n"), "op"));
         },
         "the signature does not match the file", 2},
    };
    for (const Case& c : cases) {
        SignedSite s;
        Prepare(s);
        c.damage(s);
        TempDir game;
        game.Write("system/l2.exe", "l2 program, old build");
        game.Write("Torvane.exe", "launcher, old build");
        const auto before = Snapshot(game);
        RunSettings settings;
        settings.ListPublicKey = TheKeys().PublicLine("op");
        const RunOutcome outcome = RunUpdate(game.Path(), s.site, settings);
        EXPECT_EQ(outcome.Status, "Update Failed") << c.name;
        EXPECT_FALSE(outcome.ButtonsLocked) << c.name;
        EXPECT_EQ(outcome.FatalError, "") << c.name;
        EXPECT_NE(outcome.ListRefused.find(c.refusal), std::string::npos) << c.name << ": " << outcome.ListRefused;
        EXPECT_EQ(Snapshot(game), before) << c.name;
        EXPECT_EQ(s.site.ArchiveRequests(L2), 0) << c.name;
        EXPECT_EQ(s.site.ArchiveRequests(Self), 0) << c.name;
        EXPECT_EQ(s.site.Requests("files.lst.bz2"), c.pairs) << c.name;
        EXPECT_EQ(s.site.Requests("files.lst.bz2.minisig"), c.pairs) << c.name;
    }
}

}  // namespace

namespace {

const std::string StateFile = "torvane.state";

// A signed list of revision rev whose critical l2.exe is l2 built as build; the list's bytes.
std::string PublishSigned(UpdateSite& site, int rev, const std::string& build, const std::string& comment) {
    site.Publish(L2, build);
    ListText text;
    text.Rev = std::to_string(rev);
    text.Critical = {site.Entry(L2)};
    const std::string list = Bz2Compress(text.Text());
    site.PublishRaw("files.lst.bz2", list);
    site.PublishRaw("files.lst.bz2.minisig", TheKeys().Sign(list, "op", comment));
    return list;
}

std::string RevComment(int rev) { return "file:files.lst.bz2 rev:" + std::to_string(rev); }

RunSettings SignedRun(int32_t installedRevision) {
    RunSettings settings;
    settings.Revision = installedRevision;
    settings.SelfUpdateAllowed = false;
    settings.ListPublicKey = TheKeys().PublicLine("op");
    return settings;
}

TEST(ListSignature, AReplayedOlderListIsRefusedOnceANewerOneWasTaken) {
    UpdateSite site;
    PublishSigned(site, 7, "l2 program, build 7", RevComment(7));
    TempDir game;
    game.Write("system/l2.exe", "l2 program, build 6");
    const RunOutcome first = RunUpdate(game.Path(), site, SignedRun(6));
    ASSERT_EQ(first.Status, "All the files have been updated");
    EXPECT_EQ(game.Read(StateFile), "rev|7\n");
    const auto updated = Snapshot(game);

    // The server (or whoever answers for it) hands out revision 6 again, validly signed then.
    PublishSigned(site, 6, "l2 program, build 6", RevComment(6));
    const RunOutcome replayed = RunUpdate(game.Path(), site, SignedRun(7));
    EXPECT_EQ(replayed.Status, "Update Failed");
    EXPECT_EQ(replayed.FatalError, "");
    EXPECT_NE(replayed.ListRefused.find("revision 6, older than revision 7 accepted before"), std::string::npos)
        << replayed.ListRefused;
    EXPECT_NE(replayed.ListRefused.find(StateFile), std::string::npos) << replayed.ListRefused;
    EXPECT_EQ(Snapshot(game), updated);
    EXPECT_EQ(site.ArchiveRequests(L2), 1);
    EXPECT_FALSE(replayed.ButtonsLocked);
}

TEST(ListSignature, TheTrustedCommentAndTheFolderStateBindTheList) {
    const int64_t Now = 2000000000;
    struct Case {
        const char* name;
        std::string comment;          // signed over the list of revision 6
        const char* stateBefore;      // torvane.state; nullptr: none
        bool signedRun;
        bool taken;
        std::string refusal;          // part of ListRefused when refused
        const char* stateAfter;       // nullptr: none
    } cases[] = {
        {"the publisher's own form, with tabs", "timestamp:1700000000\tfile:files.lst.bz2\trev:6", nullptr, true,
         true, "", "rev|6\n"},
        {"made for another file", "file:evil.exe rev:6", nullptr, true, false, "made for file:evil.exe", nullptr},
        {"another revision than the list's", "file:files.lst.bz2 rev:999", nullptr, true, false,
         "vouches for rev:999, the list is revision 6", nullptr},
        {"no revision (minisign's default comment)", "timestamp:1700000000\tfile:files.lst.bz2\thashed", nullptr,
         true, false, "holds no rev:", nullptr},
        {"no file", "rev:6", nullptr, true, false, "names no file:", nullptr},
        {"two revisions", "file:files.lst.bz2 rev:6 rev:9", nullptr, true, false, "rev: twice", nullptr},
        {"two files", "file:files.lst.bz2 file:evil.exe rev:6", nullptr, true, false, "file: twice", nullptr},
        {"a revision that is no number", "file:files.lst.bz2 rev:6x", nullptr, true, false, "not a whole number",
         nullptr},
        {"expired", "file:files.lst.bz2 rev:6 expires:1999999000", nullptr, true, false,
         "the list expired at 2033-05-18 03:16:40 UTC (now 2033-05-18 03:33:20 UTC)", nullptr},
        {"expiring this very second", "file:files.lst.bz2 rev:6 expires:2000000000", nullptr, true, false,
         "expired", nullptr},
        {"not expired yet", "file:files.lst.bz2 rev:6 expires:2000000100", nullptr, true, true, "", "rev|6\n"},
        {"older than the revision taken before", RevComment(6), "rev|7\n", true, false,
         "revision 6, older than revision 7", "rev|7\n"},
        {"the revision taken before", RevComment(6), "rev|6\n", true, true, "", "rev|6\n"},
        {"newer than the revision taken before", RevComment(6), "rev|5\r\n", true, true, "", "rev|6\n"},
        {"a damaged state", RevComment(6), "rev|six\n", true, false, "torvane.state is damaged", "rev|six\n"},
        {"an unsigned run leaves the state alone", RevComment(6), "rev|9\n", false, true, "", "rev|9\n"},
        {"an unsigned run writes no state", RevComment(6), nullptr, false, true, "", nullptr},
    };
    for (const Case& c : cases) {
        UpdateSite site;
        PublishSigned(site, 6, "l2 program, build 6", c.comment);
        TempDir game;
        game.Write("system/l2.exe", "l2 program, build 5");
        if (c.stateBefore)
            game.Write(StateFile, c.stateBefore);
        const auto before = Snapshot(game);
        RunSettings settings = SignedRun(5);
        if (!c.signedRun)
            settings.ListPublicKey.clear();
        settings.PrepareWorker = [Now](GFilesThread& worker) { worker.UnixNow = [Now] { return Now; }; };
        const RunOutcome outcome = RunUpdate(game.Path(), site, settings);
        EXPECT_EQ(outcome.FatalError, "") << c.name;
        if (c.taken) {
            EXPECT_EQ(outcome.Status, "All the files have been updated") << c.name;
            EXPECT_EQ(outcome.ListRefused, "") << c.name;
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 6") << c.name;
        } else {
            EXPECT_EQ(outcome.Status, "Update Failed") << c.name;
            EXPECT_NE(outcome.ListRefused.find(c.refusal), std::string::npos) << c.name << ": " << outcome.ListRefused;
            EXPECT_EQ(Snapshot(game), before) << c.name;
            EXPECT_EQ(site.ArchiveRequests(L2), 0) << c.name;
        }
        EXPECT_EQ(game.Exists(StateFile), c.stateAfter != nullptr) << c.name;
        if (c.stateAfter && game.Exists(StateFile))
            EXPECT_EQ(game.Read(StateFile), c.stateAfter) << c.name;
        EXPECT_EQ(site.Requests("files.lst.bz2.minisig"), c.signedRun ? 1 : 0) << c.name;
    }
}

}  // namespace

namespace {

// The channel a list is signed for against the channel the run takes: a list names its channel
// in its trusted comment, one that names none is "live", and a run takes only its own.
TEST(ListChannels, ARunTakesOnlyListsOfItsChannel) {
    struct Case {
        const char* name;
        std::string comment;   // signed over the list of revision 6
        const char* channel;   // the run's; nullptr: the worker's default
        std::string refusal;   // "" when the list is taken
    } cases[] = {
        {"no channel, a default run", RevComment(6), nullptr, ""},
        {"no channel, a live run", RevComment(6), "live", ""},
        {"live, a default run", RevComment(6) + " channel:live", nullptr, ""},
        {"staging, a staging run", RevComment(6) + " channel:staging", "staging", ""},
        {"staging, a default run", RevComment(6) + " channel:staging", nullptr,
         "it was signed for channel:staging, this program takes channel:live only"},
        {"live, a staging run", RevComment(6) + " channel:live", "staging",
         "it was signed for channel:live, this program takes channel:staging only"},
        {"no channel, a staging run", RevComment(6), "staging",
         "it was signed for channel:live, this program takes channel:staging only"},
        {"letter case counts", RevComment(6) + " channel:Staging", "staging", "signed for channel:Staging"},
        {"two channels", RevComment(6) + " channel:live channel:staging", nullptr, "channel: twice"},
        {"no channel name", RevComment(6) + " channel:st@ge", "st@ge", "is not a channel name"},
        {"an empty channel", RevComment(6) + " channel:", nullptr, "is not a channel name"},
        {"33 characters", RevComment(6) + " channel:" + std::string(33, 'c'), nullptr, "is not a channel name"},
        {"32 characters", RevComment(6) + " channel:" + std::string(32, 'c'), "cccccccccccccccccccccccccccccccc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        PublishSigned(site, 6, "l2 program, build 6", c.comment);
        TempDir game;
        game.Write("system/l2.exe", "l2 program, build 5");
        const auto before = Snapshot(game);
        RunSettings settings = SignedRun(5);
        const std::string channel = c.channel ? c.channel : "";
        settings.PrepareWorker = [channel](GFilesThread& worker) {
            if (!channel.empty())
                worker.Channel = channel;
        };
        const RunOutcome outcome = RunUpdate(game.Path(), site, settings);
        EXPECT_EQ(outcome.FatalError, "");
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome.Status, "All the files have been updated");
            EXPECT_EQ(outcome.ListRefused, "");
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 6");
            EXPECT_EQ(game.Read(StateFile), "rev|6\n");
        } else {
            EXPECT_EQ(outcome.Status, "Update Failed");
            EXPECT_NE(outcome.ListRefused.find(c.refusal), std::string::npos) << outcome.ListRefused;
            EXPECT_EQ(Snapshot(game), before);
            EXPECT_EQ(site.ArchiveRequests(L2), 0);
        }
    }
}

// Origin down, a first mirror whose list is refused, a second one current: the run takes the
// second mirror's list (with its own signature) and updates from it. Any refusal sends the run
// on; only when every host refuses does it fail, with the reason that tells most and every
// host's reason in the run log.
TEST(ListChannels, ARefusedListIsTriedOnTheNextHost) {
    const int64_t Now = 2000000000;
    struct Case {
        const char* name;
        std::function<void(UpdateSite&)> firstMirror;  // what it serves instead of revision 8
        bool secondCurrent;                            // the second mirror serves revision 8
        std::string refusal;                           // ListRefused when the run fails
        int firstLists = 1;  // lists the first mirror is asked for: a mismatch asks for the pair again
    } cases[] = {
        {"one revision behind torvane.state",
         [](UpdateSite& site) { PublishSigned(site, 6, "l2 program, build 6", RevComment(6)); }, true, ""},
        {"a bad signature",
         [](UpdateSite& site) {
             const std::string list = PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
             site.PublishRaw("files.lst.bz2.minisig", TheKeys().Sign(list, "other", RevComment(8)));
         },
         true, ""},
        {"no signature",
         [](UpdateSite& site) {
             PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
             site.Withdraw("files.lst.bz2.minisig");
         },
         true, ""},
        {"another channel",
         [](UpdateSite& site) { PublishSigned(site, 9, "l2 program, build 9", RevComment(9) + " channel:staging"); },
         true, ""},
        {"expired",
         [](UpdateSite& site) {
             PublishSigned(site, 8, "l2 program, build 8", RevComment(8) + " expires:1999999999");
         },
         true, ""},
        {"a list that is no bzip2",
         [](UpdateSite& site) {
             PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
             site.Garble("files.lst.bz2");
         },
         true, "", 2},
        // Every host refuses: the second mirror's list held its signature but is older, which
        // tells more than the first mirror's missing signature.
        {"every host refuses",
         [](UpdateSite& site) {
             PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
             site.Withdraw("files.lst.bz2.minisig");
         },
         false, "the update list is revision 6, older than revision 7 accepted before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite first, second;
        c.firstMirror(first);
        if (c.secondCurrent)
            PublishSigned(second, 8, "l2 program, build 8", RevComment(8));
        else
            PublishSigned(second, 6, "l2 program, build 6", RevComment(6));
        TempDir game;
        game.Write("system/l2.exe", "l2 program, build 7");
        game.Write(StateFile, "rev|7\n");
        RunSettings settings = SignedRun(7);
        settings.Mirrors = {first.BaseUrl(), second.BaseUrl()};
        settings.PrepareWorker = [Now](GFilesThread& worker) {
            worker.UnixNow = [Now] { return Now; };
            worker.KeepRunLog = true;
        };
        const RunOutcome outcome = RunUpdateAt(game.Path(), RefusedBaseUrl() + "updater/", settings);
        EXPECT_EQ(outcome.FatalError, "");
        EXPECT_EQ(first.Requests("files.lst.bz2"), c.firstLists);
        EXPECT_EQ(second.Requests("files.lst.bz2"), 1);
        const std::string log = game.Read("torvane.log");
        EXPECT_NE(log.find("list refused from " + first.BaseUrl()), std::string::npos) << log;
        if (c.secondCurrent) {
            EXPECT_EQ(outcome.Status, "All the files have been updated");
            EXPECT_EQ(outcome.ListRefused, "");
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 8");
            EXPECT_EQ(game.Read(StateFile), "rev|8\n");
            // The second mirror's own signature vouched for its list. (The archive may come from
            // any host: its listed digest is the last word.)
            EXPECT_EQ(second.Requests("files.lst.bz2.minisig"), 1);
        } else {
            EXPECT_EQ(outcome.Status, "Update Failed");
            EXPECT_EQ(outcome.ListRefused.rfind(c.refusal, 0), 0u) << outcome.ListRefused;
            EXPECT_NE(outcome.ListRefused.find(second.BaseUrl()), std::string::npos) << outcome.ListRefused;
            EXPECT_NE(log.find("list refused from " + second.BaseUrl() + ": " + c.refusal), std::string::npos) << log;
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 7");
            EXPECT_EQ(game.Read(StateFile), "rev|7\n");
            EXPECT_EQ(first.ArchiveRequests(L2), 0);
            EXPECT_EQ(second.ArchiveRequests(L2), 0);
        }
    }
}

// A run that straddles a publish gets a list and a signature of two publishes: it asks for the
// pair again once and takes it when they agree; a pair still apart is refused as a list that
// changed while it was fetched, never as a good one.
TEST(ListSignature, APublishUnderWayIsFetchedAgain) {
    struct Case {
        const char* name;
        std::string path;      // what answers with earlier publishes' copies
        std::vector<int> revs;  // of those copies, in turn
        bool done;
    };
    const Case cases[] = {
        {"the list of the earlier publish", "/updater/files.lst.bz2", {7}, true},
        {"the signature of the earlier publish", "/updater/files.lst.bz2.minisig", {7}, true},
        {"the lists of two earlier publishes", "/updater/files.lst.bz2", {6, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        std::vector<std::string> earlier;
        for (const int rev : c.revs) {
            ListText text;
            text.Rev = std::to_string(rev);
            text.Critical = {"system\\l2.exe|00000000000000000000000000000000|1"};
            const std::string list = Bz2Compress(text.Text());
            earlier.push_back(c.path == "/updater/files.lst.bz2" ? list : TheKeys().Sign(list, "op", RevComment(rev)));
        }
        PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
        site.Server().ServeEarlier(c.path, earlier);
        TempDir game;
        game.Write("system/l2.exe", "l2 program, build 7");
        game.Write(StateFile, "rev|7\n");
        const RunOutcome outcome = RunUpdateAt(game.Path(), site.BaseUrl(), SignedRun(7));
        EXPECT_EQ(outcome.FatalError, "");
        EXPECT_EQ(site.Requests("files.lst.bz2"), 2);
        EXPECT_EQ(site.Requests("files.lst.bz2.minisig"), 2);
        if (c.done) {
            EXPECT_EQ(outcome.Status, "All the files have been updated");
            EXPECT_EQ(outcome.ListRefused, "");
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 8");
            EXPECT_EQ(game.Read(StateFile), "rev|8\n");
        } else {
            EXPECT_EQ(outcome.Status, "Update Failed");
            EXPECT_NE(outcome.ListRefused.find("the update list changed while it was fetched"), std::string::npos)
                << outcome.ListRefused;
            EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 7");
            EXPECT_EQ(game.Read(StateFile), "rev|7\n");
            EXPECT_EQ(site.ArchiveRequests(L2), 0);
        }
    }
}

// A signature the base cannot give for a moment comes on a later try; one it keeps failing
// comes, with its list, from the mirror.
TEST(ListSignature, ASignatureThatBreaksOffIsAskedAgainThenOfTheMirror) {
    struct Case {
        const char* name;
        int failures;       // of the base's signature, the connection closed each time
        int baseSignatures;  // requests for it
        int mirrorLists;    // the mirror's list and signature requests each
    };
    const Case cases[] = {
        {"closed twice: the third try", 2, 3, 0},
        {"closed on every try: the mirror", 3, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite base, mirror;
        PublishSigned(base, 8, "l2 program, build 8", RevComment(8));
        PublishSigned(mirror, 8, "l2 program, build 8", RevComment(8));
        base.Server().FailNext("/updater/files.lst.bz2.minisig", c.failures, 0);
        TempDir game;
        game.Write("system/l2.exe", "l2 program, build 7");
        game.Write(StateFile, "rev|7\n");
        RunSettings settings = SignedRun(7);
        settings.Mirrors = {mirror.BaseUrl()};
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome outcome = RunUpdateAt(game.Path(), base.BaseUrl(), settings);
        EXPECT_EQ(outcome.FatalError, "");
        EXPECT_EQ(outcome.Status, "All the files have been updated");
        EXPECT_EQ(outcome.ListRefused, "");
        EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 8");
        EXPECT_EQ(game.Read(StateFile), "rev|8\n");
        EXPECT_EQ(base.Requests("files.lst.bz2"), 1);
        EXPECT_EQ(base.Requests("files.lst.bz2.minisig"), c.baseSignatures);
        EXPECT_EQ(mirror.Requests("files.lst.bz2"), c.mirrorLists);
        EXPECT_EQ(mirror.Requests("files.lst.bz2.minisig"), c.mirrorLists);
    }
}

}  // namespace

// A publish under a signed run: the archive of the newer publish sends the run to the list
// again, whose signature is checked as the first one's; a pair of two publishes there is asked
// for again too. The folder then records the newer revision it now holds.
TEST(ListSignature, AListFetchedAgainUnderARunIsTakenWithItsSignature) {
    struct Case {
        const char* name;
        int earlierSignatures;  // copies of the earlier publish's signature served first
        int pairs;              // list and signature requests each
    };
    const Case cases[] = {
        {"the pair agrees", 1, 2},
        {"the earlier signature beside the new list", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        const std::string earlierList = PublishSigned(site, 7, "l2 program, build 7", RevComment(7));
        const std::string earlierSignature = TheKeys().Sign(earlierList, "op", RevComment(7));
        PublishSigned(site, 8, "l2 program, build 8", RevComment(8));
        site.Server().ServeEarlier("/updater/files.lst.bz2", {earlierList});
        site.Server().ServeEarlier("/updater/files.lst.bz2.minisig",
                                   std::vector<std::string>(c.earlierSignatures, earlierSignature));
        TempDir game;
        RunSettings settings = SignedRun(6);
        settings.PrepareWorker = [](GFilesThread& worker) { worker.UseHttpLimits(ShortLimits()); };
        const RunOutcome outcome = RunUpdateAt(game.Path(), site.BaseUrl(), settings);
        EXPECT_EQ(outcome.FatalError, "");
        EXPECT_EQ(outcome.Status, "All the files have been updated");
        EXPECT_EQ(outcome.Revision, "8");
        EXPECT_EQ(game.Read("system/l2.exe"), "l2 program, build 8");
        EXPECT_EQ(game.Read(StateFile), "rev|8\n");
        EXPECT_EQ(site.Requests("files.lst.bz2"), c.pairs);
        EXPECT_EQ(site.Requests("files.lst.bz2.minisig"), c.pairs);
    }
}
