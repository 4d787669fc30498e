// Every request of a run tells the server which build asks and for which installed revision, so
// that an operator's logs show who lags behind: the list, its signature, an archive, a pack's
// index and its ranges all carry "Torvane/VERSION (rev N)".
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Bz2Compress.h"
#include "tests/support/NoiseBytes.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/sign/Keygen.h"
#include "tools/publish/sign/Signer.h"
#include "update/run/GetFilesThr.h"

using namespace testing_support;

namespace {

const std::string Edited = "system\\edited.dat";  // from its pack: the chunks the old copy lacks
const std::string Plain = "system\\plain.dat";    // no pack: from its archive

std::string OldEdited() { return NoiseBytes(400000, 1); }
std::string NewEdited() {
    std::string bytes = OldEdited();
    bytes.replace(200000, 2000, NoiseBytes(2000, 9));
    return bytes;
}

std::string Agent(int revision) { return std::string("Torvane/") + TORVANE_VERSION + " (rev " + std::to_string(revision) + ")"; }

}  // namespace

TEST(UserAgent, EveryRequestOfARunNamesTheVersionAndTheInstalledRevision) {
    TempDir keys;
    const std::string publicLine = publish::GenerateKeyPair(keys / "list.pub", keys / "list.key");
    const publish::SecretKey key = publish::ReadSecretKey(keys / "list.key", [] { return std::string(); });
    for (const int revision : {0, 1207}) {
        SCOPED_TRACE(revision);
        UpdateSite site;
        site.Server().HonourRanges(true);
        site.Publish(Edited, NewEdited());
        site.PublishPack(Edited);
        site.Publish(Plain, "a file published without its pack");
        ListText list;
        list.Rev = "1300";
        list.Packs = true;
        list.Critical = {site.Entry(Edited), site.Entry(Plain)};
        const std::string archive = Bz2Compress(list.Text());
        site.PublishRaw("files.lst.bz2", archive);
        site.PublishRaw("files.lst.bz2.minisig", publish::SignContent(key, archive, "file:files.lst.bz2 rev:1300"));
        TempDir game;
        game.Write("system/edited.dat", OldEdited());

        RunSettings settings;
        settings.Revision = revision;
        settings.ListPublicKey = publicLine;
        const RunOutcome outcome = RunUpdate(game.Path(), site, settings);

        ASSERT_EQ(outcome.Status, "All the files have been updated") << outcome.ListRefused;
        EXPECT_EQ(game.Read("system/edited.dat"), NewEdited());
        const std::string pack = "/updater/" + site.PackPath(Edited);
        EXPECT_EQ(site.Server().LastRange(pack).rfind("bytes=", 0), 0u) << "the pack came in ranges";
        EXPECT_EQ(site.ArchiveRequests(Edited), 0);
        for (const std::string& path : {std::string("/updater/files.lst.bz2"), std::string("/updater/files.lst.bz2.minisig"),
                                         "/updater/" + site.IndexPath(Edited), pack, std::string("/updater/system/plain.dat.bz2")}) {
            EXPECT_EQ(site.Server().UserAgentOf(path), Agent(revision)) << path;
        }
    }
}
