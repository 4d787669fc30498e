/*
 * Decides whether a client file's relative path can go into the update list and whether it can be
 * served under its name over HTTP. RefusalReason rejects characters the list format cannot carry,
 * then asks IsSafeListPath about the "\" form; only when that refuses does it look for a specific
 * cause, falling back to a general one. UrlWarning reports the first character outside a fixed
 * URL-safe set.
 */
#include "tools/publish/SourceNames.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "update/SafePath.h"

namespace publish {

namespace {

std::vector<std::string> Components(const std::string& path) {
    // Splits at every "/", keeping empty parts: "a//b" gives "a", "", "b", and "" gives one empty
    // part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

bool UrlSafe(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    // "/" is allowed as the folder separator; "%" is not, so a name already percent-encoded also
    // warns.
    return std::string("-._~!$&'()*+,;=@/").find(c) != std::string::npos;
}

}  // namespace

std::string ToListPath(const std::string& relativePath) {
    std::string path = relativePath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string RefusalReason(const std::string& relativePath) {
    // The list format first: its lines are trimmed and split at "|", and "\" is its separator.
    for (char c : relativePath) {
        if (c == '|')
            return "contains \"|\", the update list's field separator";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "contains a control character";
        if (c == '\\')
            return "contains \"\\\", which the launcher reads as a folder separator";
    }
    if (relativePath.front() == ' ')
        return "begins with a blank, which the list reader trims away";
    if (relativePath == "files.lst" || relativePath == "files.lst.bz2")
        return "is the name of the update list itself";
    const std::string listPath = ToListPath(relativePath);
    // Once the list path is accepted the name is fine; the checks after this only explain a
    // refusal.
    if (IsSafeListPath(listPath))
        return "";
    // Checked before the components, so "C:x" gets the colon reason.
    if (relativePath.find(':') != std::string::npos)
        return "contains a colon, which Windows takes for a drive or a stream";
    for (const std::string& part : Components(relativePath)) {
        if (part == "..")
            return "has a \"..\" folder";
        if (IsWindowsDeviceName(part))
            return "uses \"" + part + "\", a Windows device name";
    }
    return "is a path the launcher refuses";
}

std::string UrlWarning(const std::string& relativePath) {
    for (char c : relativePath) {
        if (UrlSafe(c))
            continue;
        if (c == ' ')
            return "contains a blank";
        if (static_cast<unsigned char>(c) >= 0x80)
            return "contains non-ASCII characters";
        // The first unsafe character decides: "a%b c" gives "contains '%'", not the blank.
        return std::string("contains '") + c + "'";
    }
    return "";
}

}  // namespace publish
