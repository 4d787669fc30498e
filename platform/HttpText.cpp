/*
 * Reads and writes small HTTP texts: trims blanks and tabs, checks header values, picks a range
 * validator, parses Content-Range and Retry-After, and percent-encodes URL bytes. Numbers are read
 * with a cap on their digits, so they fit their type.
 */
#include "platform/HttpText.h"

namespace platform {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    // last exists whenever first does, since both search for the same kind of character.
    return text.substr(first, last - first + 1);
}

// Digits from position at on, as a number; false when there are none or too many.
bool ReadNumber(const std::string& text, size_t& at, int64_t& number) {
    const size_t start = at;
    number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // A 19th digit fails the read, so number stays below 10^18 and cannot overflow int64_t.
        if (at - start >= 18)
            return false;
        number = number * 10 + (text[at] - '0');
        ++at;
    }
    return at > start;
}

}  // namespace

bool IsHeaderValue(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    // An empty text is refused even though it has no control character.
    return !text.empty();
}

std::string ChooseValidator(const std::string& etag, const std::string& lastModified) {
    const std::string tag = Trimmed(etag);
    // rfind at position 0 tests the prefix only: `W/"x"` is weak and falls back to the
    // Last-Modified date.
    if (IsHeaderValue(tag) && tag.rfind("W/", 0) != 0)
        return tag;
    const std::string date = Trimmed(lastModified);
    return IsHeaderValue(date) ? date : std::string();
}

bool ReadContentRange(const std::string& contentRange, int64_t& first, int64_t& last, int64_t& total) {
    const std::string value = Trimmed(contentRange);
    const std::string unit = "bytes ";
    if (value.compare(0, unit.size(), unit) != 0)
        return false;
    size_t at = unit.size();
    // Each bounds check comes before value[at++], so a cut-off text such as "bytes 5-" fails
    // instead of reading past its end; "bytes 9-3/10" fails on last < first.
    if (!ReadNumber(value, at, first) || at >= value.size() || value[at++] != '-' || !ReadNumber(value, at, last) ||
        last < first || at >= value.size() || value[at++] != '/')
        return false;
    if (value.compare(at, std::string::npos, "*") == 0) {
        total = -1;
        return true;
    }
    // The text must end after the length, and the length must exceed LAST: "bytes 0-99/100"
    // passes, "bytes 0-100/100" fails.
    return ReadNumber(value, at, total) && at == value.size() && total > last;
}

int64_t ContentRangeStart(const std::string& contentRange) {
    int64_t first = 0, last = 0, total = 0;
    // -1 marks a bad header, because 0 is a valid first byte.
    return ReadContentRange(contentRange, first, last, total) ? first : -1;
}

std::string EncodeUrlBytes(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(url.size());
    for (const char c : url) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The blank 0x20 is encoded with the control bytes: a space becomes %20, and byte 0xC3
        // becomes %C3.
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

int RetryAfterSeconds(const std::string& retryAfter) {
    size_t start = retryAfter.find_first_not_of(" \t");
    size_t end = retryAfter.find_last_not_of(" \t");
    // At most nine characters between the blanks, so the digits fit an int (999999999 at most); an
    // empty or blank-only value gives -1.
    if (start == std::string::npos || end - start >= 9)
        return -1;
    int seconds = 0;
    for (size_t i = start; i <= end; ++i) {
        if (retryAfter[i] < '0' || retryAfter[i] > '9')
            return -1;
        seconds = seconds * 10 + (retryAfter[i] - '0');
    }
    return seconds;
}

}  // namespace platform
