#include "tools/publish/SourceNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceNamesTest, RefusesWhatTheLauncherOrTheListCannotCarry) {
    const std::pair<const char*, const char*> cases[] = {
        {"system/l2.exe", ""},
        {"maps/world/17_22.unr", ""},
        {"a b/c d.txt", ""},  // only a warning
        {"data/a:b.txt", "contains a colon, which Windows takes for a drive or a stream"},
        {"data/../x", "has a \"..\" folder"},
        {"data/con.txt", "uses \"con.txt\", a Windows device name"},
        {"LPT1/readme", "uses \"LPT1\", a Windows device name"},
        {"a|b.txt", "contains \"|\", the update list's field separator"},
        {"back\\slash.txt", "contains \"\\\", which the launcher reads as a folder separator"},
        {"line\nbreak", "contains a control character"},
        {" lead.txt", "begins with a blank, which the list reader trims away"},
        {"files.lst", "is the name of the update list itself"},
        {"files.lst.bz2", "is the name of the update list itself"},
        {"system/files.lst", ""},
    };
    for (const auto& [path, reason] : cases)
        EXPECT_EQ(publish::RefusalReason(path), reason) << path;
}

TEST(SourceNamesTest, WarnsAboutNamesThatAreNotUrlSafe) {
    const std::pair<const char*, const char*> cases[] = {
        {"system/l2.exe", ""},
        {"a-b_c~d.(1)+x,y;z=@!$&'*", ""},
        {"my maps/x.unr", "contains a blank"},
        {"notes#1.txt", "contains '#'"},
        {"100%.txt", "contains '%'"},
        {"what?.txt", "contains '?'"},
        {"caf\xc3\xa9.txt", "contains non-ASCII characters"},
    };
    for (const auto& [path, warning] : cases)
        EXPECT_EQ(publish::UrlWarning(path), warning) << path;
}

TEST(SourceNamesTest, ListPathsUseBackslashes) {
    EXPECT_EQ(publish::ToListPath("system/deep/l2.exe"), "system\\deep\\l2.exe");
    EXPECT_EQ(publish::ToListPath("top.txt"), "top.txt");
}

}  // namespace
