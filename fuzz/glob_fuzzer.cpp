// The publisher's file patterns against a matcher built from what the patterns promise:
// "*" and "?" within one folder name, "**" across folders, "**/" also no folder at all, "\" read
// as "/", ASCII case ignored, a pattern without "/" tried on the file's name alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tools/publish/site/Glob.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

enum class Kind { Literal, AnyChar, Star, DoubleStar, Folders };

struct Token {
    Kind kind;
    char c;
};

std::vector<Token> Tokens(const std::string& pattern) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == '/') {
                ++i;
                tokens.push_back({Kind::Folders, 0});
            } else {
                tokens.push_back({Kind::DoubleStar, 0});
            }
        } else if (pattern[i] == '*') {
            tokens.push_back({Kind::Star, 0});
        } else if (pattern[i] == '?') {
            tokens.push_back({Kind::AnyChar, 0});
        } else {
            tokens.push_back({Kind::Literal, pattern[i]});
        }
    }
    return tokens;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Which ends of s each token sequence can reach: a table over (token, position), polynomial.
bool Matches(const std::vector<Token>& tokens, const std::string& s) {
    const size_t n = s.size();
    std::vector<char> reach(n + 1, 0);
    reach[0] = 1;
    for (const Token& token : tokens) {
        std::vector<char> next(n + 1, 0);
        for (size_t from = 0; from <= n; ++from) {
            if (!reach[from])
                continue;
            switch (token.kind) {
            case Kind::Literal:
                if (from < n && Lower(s[from]) == Lower(token.c))
                    next[from + 1] = 1;
                break;
            case Kind::AnyChar:
                if (from < n && s[from] != '/')
                    next[from + 1] = 1;
                break;
            case Kind::Star:
                for (size_t to = from;; ++to) {
                    next[to] = 1;
                    if (to == n || s[to] == '/')
                        break;
                }
                break;
            case Kind::DoubleStar:
                for (size_t to = from; to <= n; ++to)
                    next[to] = 1;
                break;
            case Kind::Folders:
                // Nothing, or anything that ends with "/".
                next[from] = 1;
                for (size_t to = from; to < n; ++to)
                    if (s[to] == '/')
                        next[to + 1] = 1;
                break;
            }
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

bool Reference(std::string pattern, const std::string& path) {
    for (char& c : pattern)
        if (c == '\\')
            c = '/';
    if (pattern.find('/') == std::string::npos) {
        const size_t slash = path.find_last_of('/');
        return Matches(Tokens(pattern), slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return Matches(Tokens(pattern), path);
}

// File names and patterns never hold a NUL: the C strings the matcher walks would end there.
std::string WithoutNul(std::string text) {
    for (char& c : text)
        if (c == '\0')
            c = '/';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string pattern = WithoutNul(input.ConsumeRandomLengthString(64));
    const std::string path = WithoutNul(input.ConsumeRemainingBytesAsString().substr(0, 256));
    const bool got = publish::MatchGlob(pattern, path);
    const bool expected = Reference(pattern, path);
    Require(got == expected, "MatchGlob(" + Quote(pattern) + ", " + Quote(path) + ") = " + (got ? "true" : "false") +
                                 ", expected " + (expected ? "true" : "false"));
    return 0;
}
