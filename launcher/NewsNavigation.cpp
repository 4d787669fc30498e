/*
 * Reads an absolute address strictly into an origin (lower-case scheme, lower-case host, numeric
 * port) and rejects every form it cannot read one way. ClassifyNewsNavigation compares a target's
 * origin with the news page's origin. IsWebAddress asks only whether a target parses, and
 * MakeNewsPage turns on scripts only for a page whose parsed scheme is https.
 */
#include "launcher/NewsNavigation.h"

#include <optional>

namespace {

// Only ASCII A to Z change; every other byte, including bytes above 0x7F, comes back as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = Lower(c);
    return text;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

// The scheme of an absolute address, lower case; "" when text does not start with one.
std::string SchemeOf(const std::string& text) {
    if (text.empty() || !IsAlpha(text[0]))
        return "";
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return LowerAscii(text.substr(0, i));
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return "";
    }
    return "";
}

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address keeps its brackets
    unsigned port = 0;
    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

bool ValidNameHost(const std::string& host) {
    if (host.empty())
        return false;
    for (const char c : host)
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

bool ValidBracketedHost(const std::string& host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']')
        return false;
    for (size_t i = 1; i + 1 < host.size(); ++i)
        if (!IsHexDigit(host[i]) && host[i] != ':' && host[i] != '.')
            return false;
    return true;
}

// The origin of an http or https address written the one way every browser reads alike:
// "scheme://host[:port]" followed by nothing or by "/", "?" or "#".
std::optional<Origin> OriginOf(const std::string& url) {
    // Any space, control byte or DEL anywhere in the address refuses it before parsing starts.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::nullopt;
    Origin origin;
    origin.scheme = SchemeOf(url);
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;
    size_t at = origin.scheme.size() + 1;
    if (url.compare(at, 2, "//") != 0)
        return std::nullopt;  // "http:\\host", "http:/host", "http:host"
    at += 2;
    const size_t end = url.find_first_of("/?#", at);
    const std::string authority = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (authority.find_first_of("@\\") != std::string::npos)
        return std::nullopt;  // user information, or a backslash some read as the path's start

    std::string host = authority, port;
    // For a bracketed host the port colon is searched for from the closing bracket on, so the
    // colons inside the brackets are skipped: "[::1]:8080" gives host "[::1]" and port "8080".
    const size_t colon = authority.find(':', authority.empty() || authority[0] != '[' ? 0 : authority.find(']'));
    if (colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    host = LowerAscii(host);
    if (!ValidNameHost(host) && !ValidBracketedHost(host))
        return std::nullopt;
    origin.host = host;

    origin.port = origin.scheme == "https" ? 443 : 80;  // also for an empty port, "host:"
    if (!port.empty()) {
        // At most five digits keeps value below 100000, so the sum cannot overflow: "08080" gives
        // 8080, while "0" and "70000" are refused below.
        if (port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (const char c : port) {
            if (!IsDigit(c))
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        origin.port = value;
    }
    return origin;
}

}  // namespace

// The target is parsed first, so an unreadable target is refused even when the news URL is
// unreadable too. An unreadable news URL, such as "", sends every web target to the browser, and
// "http" and "https" on one host are different origins.
NewsVerdict ClassifyNewsNavigation(const std::string& newsUrl, const std::string& target) {
    if (target == "about:blank")
        return NewsVerdict::Navigate;
    const std::optional<Origin> to = OriginOf(target);
    if (!to)
        return NewsVerdict::Refuse;
    const std::optional<Origin> news = OriginOf(newsUrl);
    return news && *news == *to ? NewsVerdict::Navigate : NewsVerdict::OpenInBrowser;
}

bool IsWebAddress(const std::string& url) { return OriginOf(url).has_value(); }

NewsPage MakeNewsPage(const std::string& url, bool operatorAsksForScripts) {
    const std::optional<Origin> origin = OriginOf(url);
    return NewsPage{url, operatorAsksForScripts && origin && origin->scheme == "https"};
}
