// A run with a list key acts only on a list signed with it: every damage to the list or its
// signature ends in "Update Failed" before anything is checked, fetched or written. Lists are
// signed by the real minisign tool; the server is a real one on loopback that counts requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "data/Minisign.h"
#include "tests/support/Bz2Compress.h"
#include "tests/tools/ChildProcess.h"
#include "tests/update/RunFixture.h"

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
    // minisign's signature of bytes, made with the named key.
    std::string Sign(const std::string& bytes, const std::string& name) const {
        dir.Write("signed", bytes);
        EXPECT_EQ(tools_testing::RunProgram(MINISIGN_EXE, {"-S", "-s", dir / (name + ".key"), "-m", dir / "signed",
                                                           "-x", dir / "signed.minisig", "-t", "rev:6"})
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
    EXPECT_EQ(FilesBelow(game.Path()), (std::vector<std::string>{"system/l2.exe"}));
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
    } cases[] = {
        {"one byte of the list changed",
         [](SignedSite& s) {
             std::string list = s.list;
             list[list.size() / 2] ^= 0x01;
             s.site.PublishRaw("files.lst.bz2", list);
             s.site.PublishRaw("files.lst.bz2.minisig", s.signature);
         },
         "the signature does not match the file"},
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
         "the signature does not match the file"},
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
        EXPECT_EQ(s.site.Requests("files.lst.bz2"), 1) << c.name;
        EXPECT_EQ(s.site.Requests("files.lst.bz2.minisig"), 1) << c.name;
    }
}

}  // namespace
