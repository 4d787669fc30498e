/*
 * Reads and writes the trusted comment that ties a list's signature to one list, and writes Unix
 * times as dates. ParseListComment splits the comment into blank- or tab-separated fields and
 * takes the value after the first colon of each known key. It checks numbers and channel names and
 * throws SignatureError on a missing, repeated or malformed field. FormatListComment writes the
 * tab-separated form that parsing reads back. UtcText and UtcIso8601 share one integer date
 * conversion and fall back to the plain number outside the years 0 to 9999.
 */
#include "data/ListComment.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "data/Minisign.h"

namespace minisign {

namespace {

std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // find_first_of returns npos for the last field, and min turns that into the text's end.
        const size_t end = std::min(text.find_first_of(" \t", start), text.size());
        fields.push_back(text.substr(start, end - start));
        at = end;
    }
    return fields;
}

// Decimal digits only, no sign, at most max.
int64_t Number(std::string_view key, std::string_view value, int64_t max) {
    // Allowing at most 18 digits keeps stoll from overflowing, since 999999999999999999 is below
    // INT64_MAX. A value such as rev:2147483648 passes this test and is then refused by the max
    // check.
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
        throw SignatureError("the trusted comment's " + std::string(key) + ":" + std::string(value) +
                             " is not a whole number");
    const int64_t number = std::stoll(std::string(value));
    if (number > max)
        throw SignatureError("the trusted comment's " + std::string(key) + ":" + std::string(value) +
                             " is out of range");
    return number;
}

}  // namespace

bool IsChannelName(std::string_view name) {
    if (name.empty() || name.size() > MaxChannelSize)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

std::string ChannelProblem(std::string_view name) {
    if (IsChannelName(name))
        return "";
    return "the channel \"" + std::string(name) + "\" is not a channel name: 1 to " + std::to_string(MaxChannelSize) +
           " letters, digits, '-' or '_'";
}

ListComment ParseListComment(std::string_view comment) {
    ListComment parsed;
    bool haveFile = false, haveRev = false;
    auto once = [](bool& seen, std::string_view key) {
        if (seen)
            throw SignatureError("the trusted comment holds " + std::string(key) + ": twice");
        seen = true;
    };
    bool haveExpires = false, haveChannel = false;
    for (const std::string_view field : Fields(comment)) {
        const size_t colon = field.find(':');
        // Bare words such as minisign's hashed have no colon and are skipped.
        if (colon == std::string_view::npos)
            continue;
        // The key ends at the first colon, so a value may itself hold colons. Keys other than the
        // four below, such as timestamp, match no branch.
        const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
        if (key == "file") {
            once(haveFile, key);
            // A "file:" field with an empty value still counts as present and leaves File empty.
            parsed.File = std::string(value);
        } else if (key == "rev") {
            once(haveRev, key);
            parsed.Rev = Number(key, value, INT32_MAX);
        } else if (key == "expires") {
            once(haveExpires, key);
            parsed.Expires = Number(key, value, INT64_MAX);
        } else if (key == "channel") {
            once(haveChannel, key);
            if (!IsChannelName(value))
                throw SignatureError("the trusted comment's " + ChannelProblem(value));
            parsed.Channel = std::string(value);
        }
    }
    if (!haveFile)
        throw SignatureError("the trusted comment names no file: (\"" + std::string(comment) + "\")");
    if (!haveRev)
        throw SignatureError("the trusted comment holds no rev: (\"" + std::string(comment) + "\")");
    return parsed;
}

std::string FormatListComment(int64_t timestamp, int64_t rev, std::optional<int64_t> expires,
                              const std::optional<std::string>& channel) {
    // Tabs separate the fields, and Fields splits on tabs, so ParseListComment reads this text
    // back.
    std::string text = "timestamp:" + std::to_string(timestamp) + "\tfile:files.lst.bz2\trev:" + std::to_string(rev);
    if (expires)
        text += "\texpires:" + std::to_string(*expires);
    if (channel) {
        // The channel is checked before it is appended, so a bad name throws instead of producing
        // a comment that would not parse.
        if (!IsChannelName(*channel))
            throw SignatureError(ChannelProblem(*channel));
        text += "\tchannel:" + *channel;
    }
    return text;
}

namespace {

// Days since 1970-01-01 to the civil date (the well-known days-from-civil inversion, by eras of
// 400 years); no C library call, so that every platform's build writes the same text.
std::optional<std::string> CivilTime(int64_t unixSeconds, const char* between, const char* after) {
    constexpr int64_t Day = 86400;
    // 0000-01-01 to 9999-12-31 23:59:59.
    if (unixSeconds < -62167219200 || unixSeconds > 253402300799)
        return std::nullopt;
    // C++ division truncates toward zero, so a time before 1970 gives negative seconds. For
    // example, -1 gives days 0 and seconds -1, which is corrected to day -1 at 86399 seconds,
    // 23:59:59 of the day before.
    int64_t days = unixSeconds / Day, seconds = unixSeconds % Day;
    if (seconds < 0) {
        seconds += Day;
        --days;
    }
    days += 719468;
    // Subtracting 146096 before dividing by 146097 rounds toward minus infinity, so a negative day
    // count still falls into the era below it.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // monthIndex 0 is March, so January and February come last in the computed year, which is why
    // the year below gets 1 added for them.
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%s%02d:%02d:%02d%s", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), between, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), after);
    return std::string(text);
}

}  // namespace

std::string UtcText(int64_t unixSeconds) {
    const std::optional<std::string> text = CivilTime(unixSeconds, " ", " UTC");
    // Outside the years 0 to 9999, the text is the number followed by " (Unix time)", while
    // UtcIso8601 gives the bare number.
    return text ? *text : std::to_string(unixSeconds) + " (Unix time)";
}

std::string UtcIso8601(int64_t unixSeconds) {
    const std::optional<std::string> text = CivilTime(unixSeconds, "T", "Z");
    return text ? *text : std::to_string(unixSeconds);
}

}  // namespace minisign
