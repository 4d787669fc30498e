#include "launcher/NewsNavigation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

void PrintTo(NewsVerdict verdict, std::ostream* out) {
    *out << (verdict == NewsVerdict::Navigate        ? "Navigate"
             : verdict == NewsVerdict::OpenInBrowser ? "OpenInBrowser"
                                                     : "Refuse");
}

namespace {

const char* const news = "http://news.example/updater/c4/rus/index.html";

struct Case {
    const char* newsUrl;
    const char* target;
    NewsVerdict verdict;
};

const Case cases[] = {
    // The news page's own origin, whatever the path, query or fragment.
    {news, "http://news.example/updater/c4/rus/index.html", NewsVerdict::Navigate},
    {news, "http://news.example/updater/c4/rus/pictures/banner.png", NewsVerdict::Navigate},
    {news, "http://news.example/other/page.html?a=1#b", NewsVerdict::Navigate},
    {news, "http://news.example", NewsVerdict::Navigate},
    {news, "http://news.example?x", NewsVerdict::Navigate},
    {news, "http://news.example/путь/новости.html", NewsVerdict::Navigate},
    // Scheme and host are compared without case.
    {news, "HTTP://NEWS.EXAMPLE/index.html", NewsVerdict::Navigate},
    {"HTTP://News.Example/index.html", "http://news.example/a.html", NewsVerdict::Navigate},
    // Default ports, written or not; an empty port is the default one.
    {news, "http://news.example:80/index.html", NewsVerdict::Navigate},
    {news, "http://news.example:/index.html", NewsVerdict::Navigate},
    {news, "http://news.example:080/index.html", NewsVerdict::Navigate},
    {"http://news.example:80/index.html", "http://news.example/a.html", NewsVerdict::Navigate},
    {"https://news.example/index.html", "https://news.example:443/a.html", NewsVerdict::Navigate},
    {"https://news.example:443/index.html", "https://news.example/a.html", NewsVerdict::Navigate},
    {"http://127.0.0.1:8080/updater/c4/rus/index.html", "http://127.0.0.1:8080/a.html", NewsVerdict::Navigate},
    {"http://[::1]:8080/index.html", "http://[::1]:8080/a.html", NewsVerdict::Navigate},
    // Another host, port or scheme: the player's browser.
    {news, "http://evil.example/", NewsVerdict::OpenInBrowser},
    {news, "https://forum.example/thread?id=4", NewsVerdict::OpenInBrowser},
    {news, "http://sub.news.example/", NewsVerdict::OpenInBrowser},
    {news, "http://news.example.evil.example/", NewsVerdict::OpenInBrowser},
    {news, "http://news.example./", NewsVerdict::OpenInBrowser},
    {news, "http://news.example:8080/index.html", NewsVerdict::OpenInBrowser},
    {news, "http://news.example:443/index.html", NewsVerdict::OpenInBrowser},
    {news, "https://news.example/index.html", NewsVerdict::OpenInBrowser},
    {"https://news.example/index.html", "http://news.example/index.html", NewsVerdict::OpenInBrowser},
    {"https://news.example/index.html", "https://news.example:80/index.html", NewsVerdict::OpenInBrowser},
    {"http://127.0.0.1:8080/index.html", "http://127.0.0.1:8081/index.html", NewsVerdict::OpenInBrowser},
    {"http://[::1]:8080/index.html", "http://[::2]:8080/index.html", NewsVerdict::OpenInBrowser},
    // User information: the host is what follows "@", and such an address exists to mislead.
    {news, "http://news.example@evil.example/", NewsVerdict::Refuse},
    {news, "http://user:password@news.example/", NewsVerdict::Refuse},
    {news, "http://@news.example/", NewsVerdict::Refuse},
    // Forms that browsers read in different ways.
    {news, "http:\\\\evil.example\\", NewsVerdict::Refuse},
    {news, "http://evil.example\\@news.example/", NewsVerdict::Refuse},
    {news, "http://news.example\\evil.example/", NewsVerdict::Refuse},
    {news, "http:/news.example/", NewsVerdict::Refuse},
    {news, "http:news.example/", NewsVerdict::Refuse},
    {news, "http:///news.example/", NewsVerdict::Refuse},
    {news, "http://news.example:8o/", NewsVerdict::Refuse},
    {news, "http://news.example:0/", NewsVerdict::Refuse},
    {news, "http://news.example:65536/", NewsVerdict::Refuse},
    {news, "http://news.example:000080/", NewsVerdict::Refuse},
    {news, "http://news.example:80:80/", NewsVerdict::Refuse},
    {news, "http://%6Eews.example/", NewsVerdict::Refuse},
    {news, "http://news.example /", NewsVerdict::Refuse},
    {news, " http://news.example/", NewsVerdict::Refuse},
    {news, "http://news.exa\tmple/", NewsVerdict::Refuse},
    {news, "http://news.example/a\nb", NewsVerdict::Refuse},
    {news, "http://[::1/", NewsVerdict::Refuse},
    {news, "http://[news.example]/", NewsVerdict::Refuse},
    // No scheme: the control reports absolute addresses, so this is nothing it would show.
    {news, "index.html", NewsVerdict::Refuse},
    {news, "/updater/c4/rus/index.html", NewsVerdict::Refuse},
    {news, "//news.example/index.html", NewsVerdict::Refuse},
    {news, "", NewsVerdict::Refuse},
    // Every other scheme.
    {news, "file:///C:/Windows/win.ini", NewsVerdict::Refuse},
    {news, "FILE://server/share/setup.exe", NewsVerdict::Refuse},
    {news, "C:\\Windows\\notepad.exe", NewsVerdict::Refuse},
    {news, "javascript:alert(1)", NewsVerdict::Refuse},
    {news, "JavaScript:alert(1)", NewsVerdict::Refuse},
    {news, "vbscript:msgbox(1)", NewsVerdict::Refuse},
    {news, "res://ieframe.dll/navcancl.htm", NewsVerdict::Refuse},
    {news, "mailto:support@news.example", NewsVerdict::Refuse},
    {news, "ms-settings:privacy", NewsVerdict::Refuse},
    {news, "ms-msdt:/id PCWDiagnostic", NewsVerdict::Refuse},
    {news, "view-source:http://news.example/", NewsVerdict::Refuse},
    {news, "ftp://news.example/", NewsVerdict::Refuse},
    {news, "data:text/html,<b>news</b>", NewsVerdict::Refuse},
    // The control's own empty document, and only that one.
    {news, "about:blank", NewsVerdict::Navigate},
    {news, "about:<script>alert(1)</script>", NewsVerdict::Refuse},
    {news, "about:blank#x", NewsVerdict::Refuse},
    {news, "about:home", NewsVerdict::Refuse},
    // A news URL the rule cannot read lets nothing into the window.
    {"news.example/index.html", "http://news.example/index.html", NewsVerdict::OpenInBrowser},
    {"", "http://news.example/index.html", NewsVerdict::OpenInBrowser},
};

TEST(NewsNavigation, EachTargetGetsItsVerdict) {
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyNewsNavigation(c.newsUrl, c.target), c.verdict)
            << "news " << c.newsUrl << ", target " << c.target;
}

// What a new window may take to the player's browser: the addresses that navigate or open there.
TEST(NewsNavigation, WebAddressesAreThoseTheRuleCanRead) {
    for (const Case& c : cases) {
        const bool web = c.verdict != NewsVerdict::Refuse && std::string(c.target) != "about:blank";
        if (std::string(c.newsUrl) == news) {
            EXPECT_EQ(IsWebAddress(c.target), web) << c.target;
        }
    }
}

TEST(NewsNavigation, ScriptsRunOnlyWhenAskedForOverHttps) {
    const struct {
        const char* url;
        bool asked;
        bool scripts;
    } pages[] = {
        {"https://news.example/index.html", true, true},
        {"HTTPS://news.example:8443/index.html", true, true},
        {"https://news.example/index.html", false, false},
        {"http://news.example/index.html", true, false},
        {"http://news.example/index.html", false, false},
        {"https:\\\\news.example\\index.html", true, false},
        {"https://user@news.example/index.html", true, false},
        {"file:///C:/news/index.html", true, false},
    };
    for (const auto& p : pages) {
        const NewsPage page = MakeNewsPage(p.url, p.asked);
        EXPECT_EQ(page.url, p.url);
        EXPECT_EQ(page.scripts, p.scripts) << p.url << (p.asked ? ", asked" : ", not asked");
    }
}

}  // namespace
