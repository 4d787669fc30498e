#include "tools/publish/Glob.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobTest, MatchesThePatternsOfTheConfiguration) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"system/l2.exe", "system/l2.exe", true},
        {"system\\l2.exe", "system/l2.exe", true},
        {"SYSTEM/L2.EXE", "system/l2.exe", true},
        {"system/l2.exe", "system/l2.exe.bak", false},
        {"system/*.dll", "system/a.dll", true},
        {"system/*.dll", "system/sub/a.dll", false},
        {"system/?.dll", "system/a.dll", true},
        {"system/?.dll", "system/ab.dll", false},
        {"*.log", "logs/deep/x.log", true},        // no "/": the file's name in any folder
        {"*.log", "x.log", true},
        {"*.log", "x.log.txt", false},
        {"maps/**", "maps/world/a.unr", true},
        {"maps/**", "mapsx/a.unr", false},
        {"**/*.ini", "option.ini", true},           // "**/" also stands for no folder
        {"**/*.ini", "system/deep/option.ini", true},
        {"system/**/*.int", "system/x.int", true},
        {"system/**/*.int", "system/a/b/x.int", true},
        {"system/**/*.int", "other/x.int", false},
        {"*", "a/b", true},
        {"a/*", "a/b/c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publish::MatchGlob(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

}  // namespace
