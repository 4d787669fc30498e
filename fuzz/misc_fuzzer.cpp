// The field splitter, the text search and replace, trimming and number conversion against
// plain reference forms of what each promises.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "data/Misc.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Error.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

// SplitFields is expected to return the fields last first: the check below reads the reference
// backwards, so "a||b" split by "|" must give {"b", "a"}.
void CheckSplitFields(const std::string& text, const std::string& delimiters) {
    const TStringList fields = SplitFields(text, delimiters);
    // Reference: the fields left to right, empty ones dropped.
    TStringList expected;
    std::string field;
    for (char c : text) {
        if (delimiters.find(c) != std::string::npos) {
            if (!field.empty())
                expected.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty())
        expected.push_back(field);
    Require(fields.size() == expected.size(), "SplitFields " + Quote(text) + " by " + Quote(delimiters) +
                                                  ": " + std::to_string(fields.size()) + " fields, expected " +
                                                  std::to_string(expected.size()));
    for (size_t i = 0; i < fields.size(); ++i)
        Require(fields[i] == expected[expected.size() - 1 - i],
                "SplitFields " + Quote(text) + ": field " + std::to_string(i) + " is " + Quote(fields[i]));
}

void CheckFindText(int start, const std::string& text, const std::string& pattern) {
    if (pattern.empty())
        return;  // never asked for
    const int found = FindText(start, text, pattern);
    // Positions are 1-based and 0 means not found, and a start below 1 searches from the first
    // byte. With start 3, text "abcabc" and pattern "bc", from is 2, find gives 4, and 5 is
    // expected. A start more than one past the text's end expects 0.
    const size_t from = static_cast<size_t>(start < 1 ? 0 : start - 1);
    const size_t naive = from > text.size() ? std::string::npos : text.find(pattern, from);
    const int expected = naive == std::string::npos ? 0 : static_cast<int>(naive + 1);
    Require(found == expected, "FindText(" + std::to_string(start) + ", " + Quote(text) + ", " + Quote(pattern) +
                                   ") = " + std::to_string(found) + ", expected " + std::to_string(expected));
}

void CheckReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
    const std::string result = ReplaceAll(text, oldText, newText);
    if (oldText.empty()) {
        Require(result == text, "ReplaceAll with an empty old text changed " + Quote(text));
        return;
    }
    // Reference: walk the text, taking the old text wherever it starts, else one byte.
    std::string expected;
    // Matches never overlap and are taken leftmost first, so "aaa" with old text "aa" and new text
    // "b" gives "ba".
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, oldText.size(), oldText) == 0) {
            expected += newText;
            i += oldText.size();
        } else {
            expected += text[i++];
        }
    }
    Require(result == expected, "ReplaceAll(" + Quote(text) + ", " + Quote(oldText) + ", " + Quote(newText) +
                                    ") = " + Quote(result) + ", expected " + Quote(expected));
}

void CheckTrim(const std::string& text) {
    const std::string trimmed = Trim(text);
    // Every byte up to space counts as blank, so tab, CR, LF and NUL are trimmed. The unsigned
    // cast keeps bytes from 0x80 up from counting as blank. The last > first bound makes an
    // all-blank text trim to empty.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && blank(text[last - 1]))
        --last;
    Require(trimmed == text.substr(first, last - first), "Trim " + Quote(text) + " = " + Quote(trimmed));
}

void CheckStrToInt(const std::string& text) {
    // Reference: an optional sign, then digits, and the value within 32 bits.
    bool valid = false;
    int64_t value = 0;
    // A leading sign is skipped, so an empty text or a lone sign leaves valid false.
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    const bool negative = i == 1 && text[0] == '-';
    if (i < text.size()) {
        valid = true;
        // The loop stops at the first non-digit or as soon as the value passes 2147483648, so the
        // int64 never overflows however many digits follow. Leading zeros are accepted.
        for (; i < text.size() && valid; ++i) {
            if (text[i] < '0' || text[i] > '9')
                valid = false;
            else if ((value = value * 10 + (text[i] - '0')) > INT64_C(2147483648))
                valid = false;
        }
        // 2147483648 is kept only with a minus sign, where it gives -2147483648, the lowest int32.
        if (valid && value == INT64_C(2147483648) && !negative)
            valid = false;
    }
    try {
        const int32_t got = StrToInt(text);
        Require(valid, "StrToInt accepted " + Quote(text) + " as " + std::to_string(got));
        Require(got == (negative ? -value : value), "StrToInt " + Quote(text) + " = " + std::to_string(got));
    } catch (const platform::ConversionError& e) {
        Require(!valid, "StrToInt refused " + Quote(text) + ": " + e.what());
        if (text.find('\0') == std::string::npos)  // what() ends at a NUL
            Require(std::string(e.what()).find(text) != std::string::npos, "StrToInt's error does not name the text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Half the inputs split on "|", the separator the list lines use. The rest use up to four
    // delimiters of their own, which may be none, so the whole text is one field.
    const std::string delimiters = input.ConsumeBool() ? "|" : input.ConsumeRandomLengthString(4);
    // The range reaches below 1 and past the end of most texts, so both of those starts are tried.
    const int start = input.ConsumeIntegralInRange<int>(-2, 300);
    // The same pattern is also the old text for ReplaceAll and a second, short StrToInt input.
    const std::string pattern = input.ConsumeRandomLengthString(16);
    const std::string replacement = input.ConsumeRandomLengthString(8);
    const std::string text = input.ConsumeRemainingBytesAsString();

    CheckSplitFields(text, delimiters);
    CheckFindText(start, text, pattern);
    CheckReplaceAll(text, pattern, replacement);
    // This fixed pair checks the backslash-to-slash replacement on every input.
    CheckReplaceAll(text, "\\", "/");
    CheckTrim(text);
    CheckStrToInt(text);
    CheckStrToInt(pattern);
    return 0;
}
