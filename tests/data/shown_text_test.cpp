#include "data/ShownText.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShownText, ControlCharactersAreShownEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"All the files have been updated", "All the files have been updated"},
        {"system\\l2.exe: HTTP status 404", "system\\l2.exe: HTTP status 404"},  // a backslash stays
        {"\x1b[2K\rAll done\x07", "\\x1b[2K\\x0dAll done\\x07"},
        {"a\nb\tc", "a\\x0ab\\x09c"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {" ~", " ~"},                                            // the ends of what prints
        {"caf\xc3\xa9 \xe9", "caf\xc3\xa9 \xe9"},                // bytes above DEL are text
        {"\\x1b", "\\x1b"},                                      // shown text shown again is the same
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(ShownText(text), shown) << text;
        EXPECT_EQ(ShownText(ShownText(text)), shown) << text;
    }
}
