/*
 * Tests the publisher's rules for which client paths may be published. RefusalReason gives the
 * reason a path is refused, or "" when it is accepted. Its verdicts are compared case by case with
 * the launcher's IsSafeListPath, which reads the backslash form ToListPath makes, and the
 * configuration's Self name is compared with IsSafeSelfName. UrlWarning adds warnings for names
 * that are awkward in URLs but still allowed. ScanSource applies the same rules to a real folder
 * and splits it into accepted files and refused entries with their reasons.
 */
#include "tools/publish/site/SourceNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/SafePath.h"
#include "tests/support/TempDir.h"
#include "tools/publish/site/PublishConfig.h"
#include "tools/publish/site/SourceScan.h"

namespace {

// What the publisher adds to the launcher's reason for a name of the launcher's own.
#define Own ": the launcher makes it in every player's folder, so it cannot be published; " \
            "remove it from the source client (or add it to Exclude)"

// Each pair is a slash path and the exact reason expected; "" means accepted.
TEST(SourceNamesTest, RefusesWhatTheLauncherOrTheListCannotCarry) {
    // The launcher's own names are refused only at the top of the client: the same names under
    // system/ are accepted. The ".torvane-" prefix and suffix rules apply to a path part at any
    // depth.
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
        {"files.lst", "is the name of the update list itself" Own},
        {"files.lst.bz2", "is the name of the update list itself" Own},
        {"torvane.state", "is the name of the launcher's record of the list revision it accepted" Own},
        {"Torvane.Lock", "is the name of the launcher's lock on the game folder" Own},
        {"Torvane.Files", "is the name of the launcher's table of the list it last applied" Own},
        {"TORVANE.LOG", "is the name of the launcher's log" Own},
        {"files.lst.bz2.minisig", "is the name of the update list's signature" Own},
        {"torvane.state.torvane-part", "uses \"torvane.state.torvane-part\", which ends in \".torvane-part\", reserved "
                                       "for the launcher's working files" Own},
        {"data/.torvane-x", "uses \".torvane-x\", which begins with \".torvane-\", reserved for the launcher's own "
                            "files" Own},
        {"system/torvane.state", ""},
        {"system/files.lst", ""},
        {"data/CONIN$", "uses \"CONIN$\", a Windows device name"},
        {"data/a.", "uses \"a.\", which ends with a dot or a blank that Windows drops"},
        {"x.torvane-resume", "uses \"x.torvane-resume\", which ends in \".torvane-resume\", reserved for the "
                             "launcher's working files" Own},
    };
    // Prints the path when a check fails, so the failing case can be seen.
    for (const auto& [path, reason] : cases)
        EXPECT_EQ(publish::RefusalReason(path), reason) << path;
}

// The publisher and the launcher share one rule: whatever one refuses, the other refuses too,
// so a published list never names a file every launcher turns away, and the publisher never
// refuses a name the launcher could take.
TEST(SourceNamesTest, RefusesExactlyWhatTheLauncherRefuses) {
    // safe is the verdict both sides must give for the path.
    struct Case { std::string relative; bool safe; };
    // Only an exact ".." part is refused ("maps/..x/y" is accepted). Device names are matched with
    // or without an extension ("con", "data/COM0.txt"), while "COM10" is accepted. Case does not
    // matter for the reserved names ("Files.Lst.Bz2", "TORVANE.LOCK").
    const Case cases[] = {
        {"system/l2.exe", true},
        {"a b/c d.txt", true},
        {"maps/..x/y", true},
        {"system/COM10", true},
        {"system/files.lst", true},
        {"y.bz2", true},
        {"y.part", true},
        {"data/../x", false},
        {"data/a:b", false},
        {"con", false},
        {"data/COM0.txt", false},
        {"data/lpt\xb9", false},
        {"data/CLOCK$", false},
        {"data/conout$.x", false},
        {"...", false},
        {"a/. ./b", false},
        {"a./b", false},
        {"a /b", false},
        {"a\x7f", false},
        {std::string("a\0b", 3), false},
        {"a\rb", false},
        {"a|b", false},
        {" a", false},
        {"files.lst", false},
        {"Files.Lst.Bz2", false},
        {"a.torvane-part", false},
        {"d.TORVANE-RESUME/x", false},
        {"torvane.state", false},
        {"TORVANE.LOCK", false},
        {"torvane.files", false},
        {"system/torvane.files", true},
        {"torvane.log", false},
        {"files.lst.bz2.minisig", false},
        {"torvane.log.torvane-part", false},
        {".torvane-publish-state", false},
        {"system/torvane.log", true},
    };
    // Each case is checked against both sides, so a change to only one rule makes this test fail.
    for (const Case& c : cases) {
        // The launcher checks list paths, so the slash path is first turned into the list's
        // backslash form.
        const bool launcher = IsSafeListPath(publish::ToListPath(c.relative));
        // The publisher accepts a path when it gives no reason.
        const bool publisher = publish::RefusalReason(c.relative).empty();
        EXPECT_EQ(launcher, c.safe) << "launcher: " << c.relative;
        EXPECT_EQ(publisher, c.safe) << "publisher: " << c.relative;
    }
}

// The same for the "self" entry: the configuration takes exactly the names the launcher's
// self-update takes.
TEST(SourceNamesTest, TakesExactlyTheSelfNamesTheLauncherTakes) {
    // Names for the launcher's own program entry, checked the same way on both sides.
    struct Case { std::string name; bool safe; };
    const Case cases[] = {
        {"Torvane.exe", true},
        {"my launcher.exe", true},
        {".", false},
        {"..", false},
        {"con.txt", false},
        {"LPT0", false},
        {"COM\xb3.exe", false},
        {"a\x7f.exe", false},
        {"a%b.exe", false},
        {"a^b.exe", false},
        {"bin/a.exe", false},
        {"a.exe.", false},
        {"a.exe.torvane-part", false},
        {"files.lst", false},
    };
    // The publisher's verdict comes from parsing a minimal configuration that holds only a Self
    // line.
    for (const Case& c : cases) {
        bool publisher = true;
        try {
            // The file name "p.ini" only labels the configuration text. Any ConfigError counts as
            // a refusal; other exceptions fail the test.
            publish::ParsePublishConfig("[list]\nSelf = " + c.name + "\n", "p.ini");
        } catch (const publish::ConfigError&) {
            publisher = false;
        }
        EXPECT_EQ(IsSafeSelfName(c.name), c.safe) << "launcher: " << c.name;
        EXPECT_EQ(publisher, c.safe) << "publisher: " << c.name;
    }
}

// Each pair is a path and its expected warning; "" means no warning.
TEST(SourceNamesTest, WarnsAboutNamesThatAreNotUrlSafe) {
    // The long punctuation name draws no warning. Blank, '#', '%', '?' and non-ASCII bytes each
    // draw their own.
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

// A player's copy of the client used as the source: its own files are refused by name, so the
// list never carries one to every other player's folder.
TEST(SourceNamesTest, ASourceHoldingTheLaunchersOwnFilesIsRefused) {
    // Builds a source folder with one real game file and four files carrying the launcher's own
    // names.
    testing_support::TempDir source;
    source.Write("system/l2.exe", "l2");
    // One name is nested: "system/l2.exe.torvane-part" is refused for its suffix even below the
    // top folder.
    for (const char* own : {"torvane.state", "Torvane.Log", "files.lst.bz2.minisig", "system/l2.exe.torvane-part"})
        source.Write(own, "x");
    // Scans the source folder with both further arguments empty.
    const publish::SourceScan scan = publish::ScanSource(source.Path(), {}, {});
    // The expected order is byte order of the paths, which puts "Torvane.Log" first because
    // uppercase letters sort before lowercase ones. Each entry is the path, ": " and the reason.
    EXPECT_EQ(scan.Refused, (std::vector<std::string>{
                                "Torvane.Log: is the name of the launcher's log" Own,
                                "files.lst.bz2.minisig: is the name of the update list's signature" Own,
                                "system/l2.exe.torvane-part: uses \"l2.exe.torvane-part\", which ends in \".torvane-part\", "
                                "reserved for the launcher's working files" Own,
                                "torvane.state: is the name of the launcher's record of the list revision it accepted" Own,
                            }));
    // Only the real game file remains to be published.
    ASSERT_EQ(scan.Files.size(), 1u);
    EXPECT_EQ(scan.Files[0].Relative, "system/l2.exe");
}

// Folder separators in list paths are backslashes; a path with no folder stays as it is.
TEST(SourceNamesTest, ListPathsUseBackslashes) {
    EXPECT_EQ(publish::ToListPath("system/deep/l2.exe"), "system\\deep\\l2.exe");
    EXPECT_EQ(publish::ToListPath("top.txt"), "top.txt");
}

}  // namespace
