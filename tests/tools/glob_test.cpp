/*
 * Checks MatchGlob against configuration patterns: case and '\' versus '/' do not matter, '*' and
 * '?' stay within one folder name, '**' crosses folders and may stand for none, and a pattern
 * without '/' is matched against the file's name in any folder. A second table gives many-star
 * patterns over sixty-character paths that must still get the right answer without the running
 * time blowing up.
 */
#include "tools/publish/site/Glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case is a pattern, a path and whether they must match.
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
        {"**a**/b", "aab", true},                   // the first "**" must give up a character
        {"x**/y", "xab/y", true},
        {"x**/y", "x/y", true},
        {"x**/y", "xy", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "ab", false},
        {"*a*b", "xaxb", true},
        {"*a*b", "xa/xb", false},                   // no "/": the name alone, "xb", has no "a"
        {"d/*a*b", "d/xa/xb", false},               // "*" stays within one folder name
        {"d/**a*b", "d/xa/xab", true},
        {"d/**a*b", "d/xa/xb", false},
        {"???", "ab", false},
        {"d/a?c", "d/a/c", false},                  // "?" is never "/"
        {"D/A*", "d/abc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publish::MatchGlob(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

// Patterns that took the star-by-star matcher minutes: they must still answer, and rightly.
TEST(GlobTest, ManyStarsAnswerAtOnce) {
    // Each false case gives a matcher that tries every split for every star a number of tries that
    // grows with the path length to the power of the star count.
    struct Case {
        std::string pattern;
        std::string path;
        bool matches;
    };
    // Neither run of sixty characters holds the final literal, so the last character of the path
    // alone decides the answer.
    const std::string sixty(60, 'x');
    const std::string as(60, 'a');
    const Case cases[] = {
        {"****************y", sixty, false},
        {"****************y", sixty + "y", true},
        {"*a*a*a*a*a*a*a*b", as, false},
        {"*a*a*a*a*a*a*a*b", as + "b", true},
        {"d/*a*a*a*a*a*a*a*b", "d/" + as, false},
        {"**/**/**/**/**/**/**/**/z", sixty + "/" + sixty + "/" + sixty, false},
        {"**a**a**a**a**a**a**a**b", as + "/" + as, false},
        {"**a**a**a**a**a**a**a**b", as + "/" + as + "b", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publish::MatchGlob(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
}

}  // namespace
