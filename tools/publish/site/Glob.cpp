#include "tools/publish/site/Glob.h"

#include <cctype>
#include <vector>

namespace publish {

namespace {

bool SameChar(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

enum class Kind {
    Char,         // this character, any case
    AnyChar,      // "?": one character but "/"
    Star,         // "*": any run of characters without "/"
    GlobStar,     // "**": any run of characters
    Folders,      // "**/": nothing, or any run of characters that ends with "/"
};

struct Token {
    Kind kind;
    char c = 0;
};

std::vector<Token> Tokens(const std::string& pattern) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            if (i + 2 < pattern.size() && pattern[i + 2] == '/') {
                tokens.push_back({Kind::Folders});
                i += 2;
            } else {
                tokens.push_back({Kind::GlobStar});
                i += 1;
            }
        } else if (pattern[i] == '*') {
            tokens.push_back({Kind::Star});
        } else if (pattern[i] == '?') {
            tokens.push_back({Kind::AnyChar});
        } else {
            tokens.push_back({Kind::Char, pattern[i]});
        }
    }
    return tokens;
}

// Walks the pattern once, keeping every position of the text that the pattern so far can end
// at: each token is one pass over the text, so no pattern takes more than tokens x characters
// (trying each star's every length in turn took exponential time on "*a*a*a*a*b").
bool Match(const std::vector<Token>& tokens, const std::string& text) {
    const size_t n = text.size();
    std::vector<char> at(n + 1, 0), next(n + 1, 0);
    at[0] = 1;
    for (const Token& token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        switch (token.kind) {
        case Kind::Char:
        case Kind::AnyChar:
            for (size_t i = 0; i < n; ++i)
                if (at[i] && (token.kind == Kind::Char ? SameChar(token.c, text[i]) : text[i] != '/'))
                    next[i + 1] = any = 1;
            break;
        case Kind::Star: {
            // Reachable from the left, until a "/" stops the run.
            bool reach = false;
            for (size_t i = 0; i <= n; ++i) {
                reach = at[i] || (reach && text[i - 1] != '/');
                if (reach)
                    next[i] = any = 1;
            }
            break;
        }
        case Kind::GlobStar: {
            bool reach = false;
            for (size_t i = 0; i <= n; ++i) {
                reach = reach || at[i];
                if (reach)
                    next[i] = any = 1;
            }
            break;
        }
        case Kind::Folders: {
            // Where it starts, and just after every "/" from there on.
            bool reach = false;
            for (size_t i = 0; i <= n; ++i) {
                if (at[i])
                    next[i] = any = 1;
                if (i < n) {
                    reach = reach || at[i];
                    if (reach && text[i] == '/')
                        next[i + 1] = any = 1;
                }
            }
            break;
        }
        }
        if (!any)
            return false;
        at.swap(next);
    }
    return at[n] != 0;
}

}  // namespace

bool MatchGlob(const std::string& pattern, const std::string& path) {
    std::string normal = pattern;
    for (char& c : normal)
        if (c == '\\')
            c = '/';
    const std::vector<Token> tokens = Tokens(normal);
    if (normal.find('/') == std::string::npos) {
        const size_t slash = path.find_last_of('/');
        return Match(tokens, slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return Match(tokens, path);
}

}  // namespace publish
