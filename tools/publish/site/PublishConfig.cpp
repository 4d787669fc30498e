/*
 * Turns the publisher's INI text into a PublishConfig one line at a time. Blank and comment lines
 * are skipped, a bracketed line switches the current section, and every other line must be "key =
 * value" under [list] or [files]. Section and key names compare without letter case, while values
 * keep theirs. Revision, ModHosts, Prune and Self may each appear once, while Host, Critical and
 * Exclude lines add to their lists in file order. Every refusal is a ConfigError prefixed with the
 * name and line number, and ReadPublishConfig only loads the whole file and hands its text to the
 * parser.
 */
#include "tools/publish/site/PublishConfig.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "data/Misc.h"
#include "data/SafePath.h"

namespace publish {

namespace {

// Lowers ASCII letters byte by byte; the cast to unsigned char keeps bytes above 0x7f from
// reaching tolower as negative values.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts a decimal number from 0 to INT32_MAX. Digits only means no sign and no blanks, and the
// cap of ten digits keeps stoll from overflowing.
int32_t ParseNumber(const std::string& value, const std::string& where, const std::string& key) {
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        throw ConfigError(where + key + " needs a whole number, not \"" + value + "\"");
    const long long number = std::stoll(value);
    // Ten digits can still exceed 2147483647: "2147483648" passes the first check and is refused
    // here, while "12345678901" is refused above. Leading zeros pass, so "007" gives 7.
    if (number > INT32_MAX)
        throw ConfigError(where + key + " is too large: " + value);
    return static_cast<int32_t>(number);
}

// The list format has no escapes: a "|" or a line break would split the field.
void RequirePlainField(const std::string& value, const std::string& where, const std::string& what) {
    if (value.empty())
        throw ConfigError(where + what + " is empty");
    // Tabs count as control characters, so a tab inside the field is refused; bytes from 0x80 up
    // pass.
    for (char c : value)
        if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw ConfigError(where + what + " \"" + value + "\" may hold no \"|\" and no control characters");
}

}  // namespace

PublishConfig ParsePublishConfig(const std::string& text, const std::string& name) {
    PublishConfig config;
    std::istringstream in(text);
    std::string line;
    std::string section;
    bool revisionSeen = false, modHostsSeen = false, selfSeen = false, pruneSeen = false;
    // Skipped lines still advance the count, so messages name the line as it stands in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = name + ":" + std::to_string(number) + ": ";
        line = Trim(line);
        // Comments are whole lines only: a ";" after a value stays part of that value.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // A lone "[" ends with "[" and is refused here, so the substring below always has room
            // for both brackets.
            if (line.back() != ']')
                throw ConfigError(where + "a section line must end with \"]\"");
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            if (section != "list" && section != "files")
                throw ConfigError(where + "unknown section [" + section + "] (known: [list], [files])");
            continue;
        }
        // Only the first "=" splits the line, so a value may itself contain "=".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw ConfigError(where + "expected key = value");
        const std::string rawKey = Trim(line.substr(0, equals));
        const std::string key = Lower(rawKey);
        const std::string value = Trim(line.substr(equals + 1));
        if (section.empty())
            throw ConfigError(where + "\"" + rawKey + "\" comes before any section");
        // Holds one flag per key that may appear once; the message uses the key as written, in its
        // own letter case.
        auto once = [&](bool& seen) {
            if (seen)
                throw ConfigError(where + rawKey + " is given twice");
            seen = true;
        };
        if (section == "list" && key == "revision") {
            once(revisionSeen);
            config.Revision = ParseNumber(value, where, "Revision");
        } else if (section == "list" && key == "modhosts") {
            once(modHostsSeen);
            if (value != "0" && value != "1")
                throw ConfigError(where + "ModHosts must be 0 or 1, not \"" + value + "\"");
            config.ModHosts = value == "1" ? 1 : 0;
        } else if (section == "list" && key == "prune") {
            once(pruneSeen);
            if (value != "0" && value != "1")
                throw ConfigError(where + "Prune must be 0 or 1, not \"" + value + "\"");
            config.Prune = value == "1";
        } else if (section == "list" && key == "host") {
            // "Host = address name", as in a hosts file.
            const size_t blank = value.find_first_of(" \t");
            // The value is already trimmed, so the first blank lies between the two parts, and the
            // rest is trimmed again. "A   B" gives the address "A" and the host "B", while "A B C"
            // leaves "B C" as the host, which is then refused.
            if (blank == std::string::npos)
                throw ConfigError(where + "Host needs an address and a host name: \"" + value + "\"");
            HostMapping mapping{value.substr(0, blank), Trim(value.substr(blank))};
            if (mapping.Host.find_first_of(" \t") != std::string::npos)
                throw ConfigError(where + "Host takes one address and one host name: \"" + value + "\"");
            RequirePlainField(mapping.Ip, where, "the address");
            RequirePlainField(mapping.Host, where, "the host name");
            // Host lines are not checked for duplicates; each is kept in the order given.
            config.Hosts.push_back(mapping);
        } else if (section == "list" && key == "self") {
            once(selfSeen);
            // The launcher's own rule: a name it would refuse on every run is refused here.
            const std::string problem = ::SelfNameProblem(value);
            if (!problem.empty())
                throw ConfigError(where + "Self \"" + value + "\" " + problem);
            config.Self = value;
        } else if (section == "files" && (key == "critical" || key == "exclude")) {
            // Critical and Exclude may repeat; any non-empty pattern is taken as written.
            if (value.empty())
                throw ConfigError(where + rawKey + " needs a pattern");
            (key == "critical" ? config.Critical : config.Exclude).push_back(value);
        } else {
            // A known key in the wrong section also ends here, such as Critical under [list].
            throw ConfigError(where + "unknown key \"" + rawKey + "\" in [" + section + "]");
        }
    }
    return config;
}

PublishConfig ReadPublishConfig(const std::string& path) {
    // Opened in binary so the bytes reach the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ConfigError(path + ": cannot read the configuration file");
    std::ostringstream text;
    text << in.rdbuf();
    // A read error after opening is reported the same way as a failed open.
    if (in.bad())
        throw ConfigError(path + ": cannot read the configuration file");
    return ParsePublishConfig(text.str(), path);
}

}  // namespace publish
