/*
 * Checks update-list paths before anything is written: IsSafeListPath rejects empty, absolute or
 * colon-bearing paths, then splits on either slash and rejects any ".." or device component, which
 * IsWindowsDeviceName judges case-blind after dropping the extension and trailing blanks.
 */
#include "update/SafePath.h"

#include <cctype>

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool IsWindowsDeviceName(const std::string& component) {
    // Windows ignores the extension and blanks before it: "con.txt" and "CON .log" are CON.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = Upper(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    // Only digits 1 to 9 count, so "COM0" and "LPT10" pass.
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}

bool IsSafeListPath(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/')
        return false;
    if (path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // The "<=" also tests the empty piece after a trailing separator: for "a/" the pieces are "a",
    // then "" at start 2, then start 3 ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component == ".." || IsWindowsDeviceName(component))
            return false;
        start = end + 1;
    }
    return true;
}
