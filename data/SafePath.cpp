/*
 * Implements the path rules declared in the header as a chain of checks, each returning a reason
 * or "" when the name passes. ListPathProblem tests the whole path first, then splits it at either
 * separator and hands each component to ComponentProblem, which ends with the same reserved-name
 * test that ReservedNameProblem runs on its own. SelfNameProblem adds its own character tests and
 * then falls back to ListPathProblem. Every match against a reserved, own-file or device name goes
 * through Upper, so letter case never matters.
 */
#include "data/SafePath.h"

#include <cctype>

#include "data/WorkingNames.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsControl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// The size test comes first so the substr start cannot wrap below zero; "A.TORVANE-PART" ends in
// ".torvane-part".
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && Upper(text.substr(text.size() - suffix.size())) == Upper(suffix);
}

// The digit of COMn and LPTn: 0-9, or a superscript 1, 2 or 3, which Windows takes for the
// same ports. Both the single byte of the Western code page and its UTF-8 form count, as the
// system code page may be either.
bool IsPortDigit(const std::string& rest) {
    // rest is what follows the three letters after Upper, so "COM1" gives "1"; a two-byte rest can
    // match only the UTF-8 forms.
    if (rest.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(rest[0]);
        return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
    }
    return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

// The run's own files are at the top only: "system\\files.lst" is a game file like any other.
std::string OwnFileProblem(const std::string& path) {
    // The whole path is compared, not its last component, so "system\files.lst" stays unequal to
    // "FILES.LST".
    const std::string upper = Upper(path);
    for (const OwnFile& own : OwnFiles)
        if (upper == Upper(own.Name))
            return std::string("is the name of ") + own.What;
    return "";
}

std::string ReservedComponentProblem(const std::string& part) {
    for (const char* suffix : WorkingSuffixes)
        if (EndsWithIgnoringCase(part, suffix))
            return "uses \"" + part + "\", which ends in \"" + suffix + "\", reserved for the launcher's working files";
    // sizeof minus one is the prefix's length without its terminating NUL; a part shorter than
    // that compares unequal.
    if (Upper(part).compare(0, sizeof ReservedPrefix - 1, Upper(ReservedPrefix)) == 0)
        return "uses \"" + part + "\", which begins with \"" + ReservedPrefix + "\", reserved for the launcher's own files";
    return "";
}

std::string ComponentProblem(const std::string& part) {
    // An empty part comes from two separators in a row or one at the end, as in "a//b" or "a/".
    if (part.empty())
        return "has an empty folder or file name";
    // ".." gets its own message before the broader dots-and-blanks test, which also catches "."
    // and ". ".
    if (part == "..")
        return "has a \"..\" folder";
    if (part.find_first_not_of(". ") == std::string::npos)
        return "uses \"" + part + "\", a name of only dots and blanks";
    // Device names are tested before the trailing-dot rule, so "CON." is reported as a device.
    if (IsWindowsDeviceName(part))
        return "uses \"" + part + "\", a Windows device name";
    if (part.back() == '.' || part.back() == ' ')
        return "uses \"" + part + "\", which ends with a dot or a blank that Windows drops";
    return ReservedComponentProblem(part);
}

}  // namespace

bool IsWindowsDeviceName(const std::string& component) {
    // Windows ignores the extension and blanks before it: "con.txt" and "CON .log" are CON.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = Upper(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$" ||
        base == "CLOCK$")
        return true;
    // At least one byte must follow COM or LPT: "COM" alone is no device, and "COM10" leaves "10",
    // which IsPortDigit refuses.
    if (base.size() > 3 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0))
        return IsPortDigit(base.substr(3));
    return false;
}

std::string ListPathProblem(const std::string& path) {
    if (path.empty())
        return "is empty";
    // Control bytes and "|" are looked for across the whole path, separators included, before any
    // component is split off.
    for (char c : path) {
        if (IsControl(c))
            return "contains a control character";
        if (c == '|')
            return "contains \"|\", the update list's field separator";
    }
    if (path[0] == ' ')
        return "begins with a blank, which the list reader trims away";
    if (path[0] == '\\' || path[0] == '/')
        return "is an absolute path";
    if (path.find(':') != std::string::npos)
        return "contains a colon, which Windows takes for a drive or a stream";
    const std::string own = OwnFileProblem(path);
    if (!own.empty())
        return own;
    // Both separators end a component, so "a/b\c" gives a, b and c; the last component runs to the
    // end of the path.
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("\\/", start);
        const std::string problem =
            ComponentProblem(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!problem.empty())
            return problem;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

bool IsSafeListPath(const std::string& path) { return ListPathProblem(path).empty(); }

std::string ReservedNameProblem(const std::string& path) {
    const std::string own = OwnFileProblem(path);
    if (!own.empty())
        return own;
    // The same split as ListPathProblem, but only reserved endings and beginnings are tested, so
    // "a./CON" passes here.
    for (size_t start = 0;;) {
        const size_t end = path.find_first_of("\\/", start);
        const std::string problem =
            ReservedComponentProblem(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!problem.empty() || end == std::string::npos)
            return problem;
        start = end + 1;
    }
}

std::string SelfNameProblem(const std::string& name) {
    if (name.empty())
        return "is empty";
    if (name == "." || name == "..")
        return "is not a file name";
    // These narrower tests come first so the reason names the batch file or the folder rule;
    // ListPathProblem at the end still applies every other rule.
    for (char c : name) {
        if (c == '/' || c == '\\')
            return "must be a bare file name in the client's top folder, without folders";
        if (c == ':')
            return "may not hold a colon";
        // The batch file quotes the name, but cmd expands % even inside quotes, and a quote
        // would end the quoting.
        if (c == '"' || c == '&' || c == '<' || c == '>' || c == '^' || c == '%')
            return std::string("may not hold '") + c + "', which the launcher's update batch file cannot carry";
        if (c == '|')
            return "may not hold \"|\", the list's field separator";
        if (IsControl(c))
            return "may not hold control characters";
    }
    // With no separators the whole name is one component, so this repeats ListPathProblem's device
    // test with a shorter message.
    if (IsWindowsDeviceName(name))
        return "is a Windows device name";
    return ListPathProblem(name);
}

bool IsSafeSelfName(const std::string& name) { return SelfNameProblem(name).empty(); }
