// Walking a folder tree: every entry once, folders before their contents, "/" between names on
// every system, sizes of plain files, and folders the caller declines left unentered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/Error.h"
#include "platform/FolderWalk.h"
#include "tests/support/TempDir.h"

namespace {

// What the walk reported for one entry. It is compared as a whole, so a single map equality checks
// the folder flag, the regular flag and the size together.
struct Seen {
    bool folder;
    bool regular;
    uint64_t size;
    bool operator==(const Seen& other) const {
        return folder == other.folder && regular == other.regular && size == other.size;
    }
};

TEST(FolderWalkTest, ReportsEveryEntryAndSkipsDeclinedFolders) {
    testing_support::TempDir root;
    root.Write("a.txt", "12345");
    root.Write("system/l2.exe", "MZ");
    root.Write("system/deep/er/x.dat", "");
    root.Write("skipped/inside.txt", "never seen");
    std::map<std::string, Seen> seen;
    std::vector<std::string> order;
    // The callback returns false only for "skipped", which is how a folder is declined.
    platform::WalkFolder(root.Path(), [&](const platform::FolderEntry& entry) {
        // emplace fails on a name already seen, so any entry reported twice fails here.
        EXPECT_TRUE(seen.emplace(entry.Relative, Seen{entry.IsFolder, entry.IsRegular, entry.Size}).second) << entry.Relative;
        order.push_back(entry.Relative);
        return entry.Relative != "skipped";
    });
    // "skipped" itself is reported while its contents are not. Folders carry size 0, and the empty
    // file does too.
    const std::map<std::string, Seen> expected = {
        {"a.txt", {false, true, 5}},
        {"skipped", {true, false, 0}},
        {"system", {true, false, 0}},
        {"system/deep", {true, false, 0}},
        {"system/deep/er", {true, false, 0}},
        {"system/deep/er/x.dat", {false, true, 0}},
        {"system/l2.exe", {false, true, 2}},
    };
    EXPECT_EQ(seen, expected);
    // Index of a name in the order of reports, for checking that folders come before what they
    // hold.
    auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("system"), at("system/deep"));
    EXPECT_LT(at("system/deep/er"), at("system/deep/er/x.dat"));
}

TEST(FolderWalkTest, AMissingFolderRaisesAnErrorNamingIt) {
    testing_support::TempDir root;
    const std::string missing = root / "nowhere";
    try {
        platform::WalkFolder(missing, [](const platform::FolderEntry&) { return true; });
        ADD_FAILURE() << "no error";
    } catch (const platform::IoError& error) {
        // The message must contain this exact wording followed by the missing path.
        EXPECT_NE(std::string(error.what()).find("cannot read the folder: " + missing), std::string::npos) << error.what();
    }
}

}  // namespace
