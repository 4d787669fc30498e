#include "data/Misc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace {

TEST(SplitFields, Table) {
    const struct {
        const char* text;
        const char* delimiters;
        TStringList fields;
    } cases[] = {
        {"a|b|c", "|", {"c", "b", "a"}},
        {"system\\l2.exe|0cc175b9c0f1b6a831c399e269772661|1234", "|",
         {"1234", "0cc175b9c0f1b6a831c399e269772661", "system\\l2.exe"}},
        {"Rev|12", "|", {"12", "Rev"}},          // a key line: value first, key second
        {"a||c", "|", {"c", "a"}},               // an empty middle field leaves no place
        {"|only|", "|", {"only"}},               // one field between two delimiters
        {"|a", "|", {"a"}},
        {"a|", "|", {"a"}},
        {"||", "|", {}},
        {"plain", "|", {"plain"}},
        {"", "|", {}},
        {"a,b;c", ",;", {"c", "b", "a"}},        // any of the delimiters
        {"a b|c", "|", {"c", "a b"}},            // blanks belong to the fields
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFields(c.text, c.delimiters), c.fields) << '"' << c.text << '"';
}

TEST(ReplaceAll, Table) {
    const struct {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* result;
    } cases[] = {
        {"system\\textures\\sky\\cloud.utx", "\\", "/", "system/textures/sky/cloud.utx"},
        {"l2.exe", "\\", "/", "l2.exe"},
        {"\\a\\", "\\", "/", "/a/"},          // at the start and at the very end
        {"aaa", "aa", "b", "ba"},             // left to right, no overlaps
        {"aa", "a", "aa", "aaaa"},            // inserted text is not scanned again
        {"a-b-c", "-", "", "abc"},
        {"abc", "abcd", "x", "abc"},          // old text longer than the text
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},              // nothing to look for
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.oldText, c.newText), c.result)
            << '"' << c.text << "\" '" << c.oldText << "' -> '" << c.newText << "'";
}

TEST(FindText, Table) {
    const struct {
        int start;
        const char* text;
        const char* pattern;
        int position;
    } cases[] = {
        {1, "abcabc", "abc", 1},
        {2, "abcabc", "abc", 4},
        {4, "abcabc", "abc", 4},              // starts right at the start position
        {5, "abcabc", "abc", 0},
        {1, "xxabc", "abc", 3},               // ends at the last character of the text
        {1, "ab", "abc", 0},                  // pattern longer than the text
        {1, "abc", "abc", 1},                 // pattern as long as the text
        {1, "abc", "ABC", 0},                 // case-sensitive
        {1, "aaaaaab", "aaab", 4},
        {1, "xababab", "abab", 2},            // the last pattern character also occurs earlier
        {1, "abcd", "d", 4},
        {1, "abcd", "e", 0},
        {10, "abc", "a", 0},                  // start past the end
        {1, "127.0.0.1 login.example\r\n10.0.0.1 game.example", "game.example", 35},
        {1, "x\xff\xfe y", "\xff\xfe", 2},    // bytes above 127
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.position)
            << "start " << c.start << " \"" << c.text << "\" \"" << c.pattern << '"';
}

TEST(FindText, BytesAfterANul) {
    const std::string text("ab\0cd", 5);
    EXPECT_EQ(FindText(1, text, "cd"), 4);
    EXPECT_EQ(FindText(1, text, std::string("\0c", 2)), 3);
}

TEST(StrToInt, Numbers) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0}, {"12", 12}, {"007", 7}, {"-5", -5}, {"+7", 7},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrToInt, NotNumbers) {
    for (const char* text : {"", "-", "+", "12a", "a12", " 1", "1 ", "1.5", "0x10", "2147483648", "-2147483649",
                             "99999999999999999999"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << '"' << text << "\" was taken as a number";
        } catch (const platform::ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// The sizes of the update list: the same rule as StrToInt, over the 64-bit range.
TEST(StrToInt64, Numbers) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"0", 0}, {"12", 12}, {"-5", -5}, {"+7", 7}, {"2147483648", 2147483648LL}, {"3000000000", 3000000000LL},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToInt64(c.text), c.value) << '"' << c.text << '"';
}

TEST(StrToInt64, NotNumbers) {
    for (const char* text : {"", "-", "12a", " 1", "1.5", "0x10", "9223372036854775808", "-9223372036854775809",
                             "99999999999999999999"}) {
        try {
            StrToInt64(text);
            ADD_FAILURE() << '"' << text << "\" was taken as a number";
        } catch (const platform::ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(Trim, Table) {
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"  [settings]\r", "[settings]"},
        {"\t a b \t", "a b"},
        {"\x01x\x1f", "x"},
        {"   ", ""},
        {"", ""},
        {"plain", "plain"},
        {"\xe9t\xe9", "\xe9t\xe9"},  // letters of the code page above 127 stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trim(c.text), c.result) << '"' << c.text << '"';
}

}  // namespace
