/*
 * Matches paths against glob patterns without regard to letter case: a pattern with no slash
 * matches the file name alone, one with a slash the whole path. MatchHere walks pattern and path
 * together and backtracks by recursion at each star.
 */
#include "tools/publish/Glob.h"

#include <cctype>
#include <cstring>

namespace publish {

namespace {

bool SameChar(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool MatchHere(const char* p, const char* s) {
    for (;;) {
        if (*p == '\0')
            return *s == '\0';
        if (p[0] == '*' && p[1] == '*') {
            p += 2;
            if (*p == '/') {
                // "**/": zero or more whole folders.
                ++p;
                for (const char* t = s;;) {
                    if (MatchHere(p, t))
                        return true;
                    const char* slash = std::strchr(t, '/');
                    if (!slash)
                        return false;
                    t = slash + 1;
                }
            }
            for (const char* t = s;; ++t) {
                if (MatchHere(p, t))
                    return true;
                if (*t == '\0')
                    return false;
            }
        }
        if (*p == '*') {
            ++p;
            for (const char* t = s;; ++t) {
                if (MatchHere(p, t))
                    return true;
                if (*t == '\0' || *t == '/')
                    return false;
            }
        }
        if (*s == '\0')
            return false;
        if (*p == '?') {
            if (*s == '/')
                return false;
        } else if (!SameChar(*p, *s)) {
            return false;
        }
        ++p;
        ++s;
    }
}

}  // namespace

bool MatchGlob(const std::string& pattern, const std::string& path) {
    std::string normal = pattern;
    // Only the pattern's backslashes become slashes; the path is compared as given, so its folders
    // must be split by '/'.
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    if (normal.find('/') == std::string::npos) {
        const size_t slash = path.find_last_of('/');
        // "*.pak" against "data/x.pak" is tried on "x.pak" only.
        return MatchHere(normal.c_str(), path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    return MatchHere(normal.c_str(), path.c_str());
}

}  // namespace publish
