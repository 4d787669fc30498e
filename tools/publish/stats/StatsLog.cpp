/*
 * Parses nginx combined-format access log lines and counts update clients by installed revision
 * and launcher version. ParseAccessLine takes the client address and the unescaped User-Agent from
 * a line, ParseTorvaneAgent reads the version and revision out of that User-Agent, and
 * AccessStats::Add files the line under malformed, other, or a (revision, version) entry holding
 * distinct addresses and a request count. Counts turns the entries into a sorted list, which
 * StatsTable and StatsJson render together with the other and malformed totals.
 */
#include "tools/publish/stats/StatsLog.h"

#include <algorithm>
#include <cctype>

namespace publish {

namespace {

// Both are matched as whole strings; sizeof minus one gives their length without the terminating
// zero, 8 for AgentPrefix and 6 for RevisionPart.
const char AgentPrefix[] = "Torvane/";
const char RevisionPart[] = " (rev ";

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The value of one hexadecimal digit in either case, or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// nginx writes '"', '\\' and bytes outside printable ASCII of a logged value as "\xHH".
std::string Unescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash, an x and two hex digits are decoded; a backslash at the end or
        // followed by anything else is kept as is. Example: a\x22b becomes a"b, with i moved past
        // the three characters after the backslash.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
            HexValue(text[i + 3]) >= 0) {
            plain += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// At text[at], a blank and a quoted field; its text, with at moved past its closing quote.
bool QuotedField(const std::string& text, size_t& at, std::string& field) {
    // A field must start with exactly one blank and a quote; two blanks or an unquoted value fail
    // the line.
    if (text.compare(at, 2, " \"") != 0)
        return false;
    // The first quote after the opening one closes the field, because nginx writes a quote inside
    // a value as \x22; the text taken is still escaped.
    const size_t close = text.find('"', at + 2);
    if (close == std::string::npos)
        return false;
    field = text.substr(at + 2, close - at - 2);
    at = close + 1;
    return true;
}

// At text[at], a blank and a number (or "-", which nginx writes for none); at moved past it.
bool NumberField(const std::string& text, size_t& at) {
    if (at >= text.size() || text[at] != ' ')
        return false;
    size_t end = at + 1;
    // nginx's "-" for an empty value is taken alone, so "-5" stops after the dash and the
    // following field check then fails on the 5.
    if (end < text.size() && text[end] == '-') {
        ++end;
    } else {
        while (end < text.size() && IsDigit(text[end]))
            ++end;
    }
    // Nothing after the blank, neither digits nor a dash, means no field.
    if (end == at + 1)
        return false;
    at = end;
    return true;
}

// Versions as people number them: "1.10.0" after "1.9.2", digits compared as numbers.
bool VersionLess(const std::string& a, const std::string& b) {
    // i and j walk a and b separately, because equal numbers may be written with different counts
    // of leading zeros, such as 007 and 7.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA]))
                ++endA;
            while (endB < b.size() && IsDigit(b[endB]))
                ++endB;
            // Without leading zeros, the longer run of digits is the larger number.
            std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            // find_first_not_of gives npos for an all-zero run, so min erases it all: 000 and 0
            // both become empty and compare equal.
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one string runs out, the one with less left is smaller, so 1.2 comes before 1.2.1;
    // equal rests give false both ways, as the strict ordering std::sort needs.
    return a.size() - i < b.size() - j;
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            static const char Hex[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += Hex[byte >> 4];
            quoted += Hex[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

bool ParseAccessLine(const std::string& line, AccessLine& parsed) {
    // $remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent
    // "$http_referer" "$http_user_agent", optionally followed by fields of the site's own.
    const size_t addressEnd = line.find(' ');
    // The address runs to the first blank and may not be empty; the literal " - " must follow it,
    // and the remote user after that is skipped by searching for the " [" that opens the time.
    if (addressEnd == 0 || addressEnd == std::string::npos || line.compare(addressEnd, 3, " - ") != 0)
        return false;
    const size_t timeStart = line.find(" [", addressEnd + 2);
    if (timeStart == std::string::npos)
        return false;
    // The time is taken up to its first ']' and not read.
    size_t at = line.find(']', timeStart);
    if (at == std::string::npos)
        return false;
    ++at;
    std::string request, referer, agent;
    // Request, status, body size, referer and User-Agent must follow in this order, each after one
    // blank; status and body size are only checked, not kept.
    if (!QuotedField(line, at, request) || !NumberField(line, at) || !NumberField(line, at) ||
        !QuotedField(line, at, referer) || !QuotedField(line, at, agent))
        return false;
    // After the User-Agent the line either ends or goes on with a blank, as when a site's format
    // appends its own fields; anything else glued on fails the line.
    if (at < line.size() && line[at] != ' ')
        return false;
    parsed.Address = line.substr(0, addressEnd);
    // Only the User-Agent is unescaped: the address is not quoted, and the other fields are
    // dropped.
    parsed.UserAgent = Unescape(agent);
    return true;
}

bool ParseTorvaneAgent(const std::string& userAgent, std::string& version, int64_t& revision) {
    const size_t prefix = sizeof AgentPrefix - 1;
    if (userAgent.compare(0, prefix, AgentPrefix) != 0)
        return false;
    const size_t part = userAgent.find(RevisionPart, prefix);
    // The version may not be empty, so "Torvane/ (rev 5)" fails.
    if (part == std::string::npos || part == prefix)
        return false;
    const std::string named = userAgent.substr(prefix, part - prefix);
    // The version must be printable ASCII without blanks or parentheses.
    for (const char c : named)
        if (c <= ' ' || c > '~' || c == '(' || c == ')')
            return false;
    const size_t digits = part + sizeof RevisionPart - 1;
    // The digits must end right at a final ')' that closes the string: "Torvane/1.4.2 (rev 37)"
    // gives version 1.4.2 and revision 37, while a trailing blank or text after the ')' rejects
    // the agent.
    size_t end = digits;
    while (end < userAgent.size() && IsDigit(userAgent[end]))
        ++end;
    // A revision is an int32 in the list; 18 digits cannot overflow the count.
    if (end == digits || end - digits > 18 || end + 1 != userAgent.size() || userAgent[end] != ')')
        return false;
    version = named;
    // At most 18 digits and nothing but digits reach stoll, so it throws neither for range nor for
    // invalid input here.
    revision = std::stoll(userAgent.substr(digits, end - digits));
    return true;
}

// Every request is counted, but an address only once per entry: one player making 40 requests
// under rev 12 with one version adds 1 player and 40 requests to that entry.
void AccessStats::Add(const std::string& line) {
    AccessLine parsed;
    if (!ParseAccessLine(line, parsed)) {
        ++malformed_;
        return;
    }
    std::string version;
    int64_t revision = 0;
    if (!ParseTorvaneAgent(parsed.UserAgent, version, revision)) {
        ++otherRequests_;
        otherAddresses_.insert(parsed.Address);
        return;
    }
    // operator[] creates the entry on first sight; because revision is part of the key, a player
    // who updated during the log shows up in one entry per revision.
    Seen& seen = seen_[{revision, version}];
    seen.Addresses.insert(parsed.Address);
    ++seen.Requests;
}

void AccessStats::AddAll(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines, including those that held only '\r', are skipped rather than counted as
        // malformed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            Add(line);
    }
}

std::vector<AgentCount> AccessStats::Counts() const {
    std::vector<AgentCount> counts;
    for (const auto& [key, seen] : seen_) {
        AgentCount count;
        count.Revision = key.first;
        count.Version = key.second;
        count.Players = seen.Addresses.size();
        count.Requests = seen.Requests;
        counts.push_back(count);
    }
    // The map orders by revision ascending and then by plain string order, so the vector is sorted
    // again: revision descending, and VersionLess with its arguments swapped puts the higher
    // version first, 1.10.0 before 1.9.2.
    std::sort(counts.begin(), counts.end(), [](const AgentCount& a, const AgentCount& b) {
        if (a.Revision != b.Revision)
            return a.Revision > b.Revision;
        return VersionLess(b.Version, a.Version);
    });
    return counts;
}

std::string StatsTable(const AccessStats& stats) {
    std::vector<std::vector<std::string>> rows = {{"revision", "version", "players", "requests"}};
    for (const AgentCount& count : stats.Counts())
        rows.push_back({std::to_string(count.Revision), count.Version, std::to_string(count.Players),
                        std::to_string(count.Requests)});
    rows.push_back({"other", "", std::to_string(stats.OtherPlayers()), std::to_string(stats.OtherRequests())});
    // Each width is the longest cell in its column, header and other row included; with revisions
    // up to 9999, column 0 is 8 wide because of the header "revision".
    size_t widths[4] = {};
    for (const auto& row : rows)
        for (size_t column = 0; column < 4; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < 4; ++column) {
            const std::string& cell = row[column];
            // The pad length never goes below zero, as every width is at least as long as each of
            // its column's cells.
            const std::string pad(widths[column] - cell.size(), ' ');
            // The version reads from the left, the numbers (and "other") line up on the right.
            line += (column == 1 ? cell + pad : pad + cell) + (column < 3 ? "  " : "");
        }
        table += line + "\n";
    }
    table += std::to_string(stats.Malformed()) + " line(s) not in the combined format, skipped\n";
    return table;
}

std::string StatsJson(const AccessStats& stats) {
    std::string json = "{\"launchers\": [";
    bool first = true;
    for (const AgentCount& count : stats.Counts()) {
        // A comma opens every entry but the first, so the array has no trailing comma.
        json += std::string(first ? "" : ",") + "\n  {\"revision\": " + std::to_string(count.Revision) +
                ", \"version\": " + JsonString(count.Version) + ", \"players\": " + std::to_string(count.Players) +
                ", \"requests\": " + std::to_string(count.Requests) + "}";
        first = false;
    }
    // The newline before ']' is added only after entries, so no launchers prints as [].
    json += std::string(first ? "" : "\n") + "], \"other\": {\"players\": " + std::to_string(stats.OtherPlayers()) +
            ", \"requests\": " + std::to_string(stats.OtherRequests()) +
            "}, \"malformed\": " + std::to_string(stats.Malformed()) + "}\n";
    return json;
}

}  // namespace publish
