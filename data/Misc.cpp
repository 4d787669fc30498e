#include "data/Misc.h"

#include <cerrno>
#include <limits>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Shell.h"

TStringList SplitFields(const std::string& text, const std::string& delimiters) {
    TStringList fields;
    size_t end = text.size();  // the remaining text is text[0, end)
    for (;;) {
        const size_t p = end == 0 ? std::string::npos : text.find_last_of(delimiters, end - 1);
        const size_t from = p == std::string::npos ? 0 : p + 1;
        if (end > from)
            fields.push_back(text.substr(from, end - from));
        if (p == std::string::npos)
            break;
        end = p;
    }
    return fields;
}

std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
    if (oldText.empty())
        return text;
    std::string result;
    size_t from = 0;
    for (size_t found; (found = text.find(oldText, from)) != std::string::npos; from = found + oldText.size()) {
        result.append(text, from, found - from);
        result += newText;
    }
    result.append(text, from, std::string::npos);
    return result;
}

// Boyer-Moore-Horspool over bytes. Positions are 1-based, like the callers'.
int FindText(int start, const std::string& text, const std::string& pattern) {
    const size_t m = pattern.size();
    const size_t n = text.size();
    if (m == 0)
        return 0;
    if (start < 1)
        start = 1;
    // Each byte's distance from its last occurrence to the end of the pattern; m when absent.
    size_t shift[256];
    for (size_t& entry : shift)
        entry = m;
    for (size_t k = m; k >= 1; --k) {
        const unsigned char c = static_cast<unsigned char>(pattern[k - 1]);
        if (shift[c] == m)
            shift[c] = m - k;
    }
    auto at = [](const std::string& s, size_t position) { return static_cast<unsigned char>(s[position - 1]); };
    const unsigned char last = at(pattern, m);
    for (size_t i = static_cast<size_t>(start) + m - 1; i <= n;) {
        const unsigned char c = at(text, i);
        if (c != last) {
            i += shift[c];
            continue;
        }
        size_t j = m - 1;
        while (j >= 1 && at(text, i - m + j) == at(pattern, j))
            --j;
        if (j == 0)
            return static_cast<int>(i - m + 1);
        i += 1;
    }
    return 0;
}

bool RunProgram(const std::string& path) {
    // The folder keeps its separator, so a drive root stays the root ("C:\", not "C:"), and a
    // bare name is started from the current folder, which stays as it is.
    const std::string folder = platform::ProgramFolder(path);
    const std::string before = platform::CurrentDirectory();
    if (!folder.empty())
        platform::SetCurrentDirectory(folder);
    if (platform::StartProgram(path))
        return true;
    // The launcher stays open after a failed start, and its next run takes the current folder
    // for the game folder.
    platform::SetCurrentDirectory(before);
    return false;
}

bool DeleteFolder(const std::string& path) {
    if (!platform::DirectoryExists(path))
        return false;
    return platform::DeleteTree(path);
}

namespace {

// An optional sign and decimal digits, nothing else, within minimum..maximum; ConversionError
// naming the text otherwise.
int64_t ParseDecimal(const std::string& text, int64_t minimum, int64_t maximum) {
    const auto fail = [&text]() { return platform::ConversionError("'" + text + "' is not a valid integer value"); };
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        throw fail();
    // Accumulated as a negative number: its range includes the most negative value.
    const int64_t limit = negative ? minimum : -maximum;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw fail();
        const int digit = c - '0';
        // value * 10 - digit < limit, without overflowing (the division rounds towards zero).
        if (value < (limit + digit) / 10)
            throw fail();
        value = value * 10 - digit;
    }
    return negative ? value : -value;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
    return static_cast<int32_t>(
        ParseDecimal(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t StrToInt64(const std::string& text) {
    return ParseDecimal(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}
