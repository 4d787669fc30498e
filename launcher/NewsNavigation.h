#pragma once
// Where the news window may go: the one rule behind every navigation, new window and link of
// the news page, apart from the control that asks. Portable, so that its table runs natively.
#include <string>

enum class NewsVerdict {
    Navigate,       // shown in the news window: the news page's own origin
    OpenInBrowser,  // an http or https address elsewhere: the player's default browser opens it
    Refuse,         // anything else: nothing happens
};

// The page the news window shows and what it may do.
struct NewsPage {
    std::string url;       // the page; its scheme, host and port are the only ones the window shows
    bool scripts = false;  // whether its scripts run
};

// What to do with target, an absolute address the control reports, for the window showing the
// news page at newsUrl. Only the news URL's scheme, host and port (the scheme's default port
// when none is given) navigate; "about:blank", the empty document the control uses itself (its
// start, frames without a source), holds nothing and goes nowhere, so it is let through as well.
// Refused: every other scheme, a string without one, an address with user information
// ("news.example@evil.example" is evil.example dressed up), and forms that browsers read in
// different ways (a backslash in the authority, "http:\\host", control characters, an odd host).
NewsVerdict ClassifyNewsNavigation(const std::string& newsUrl, const std::string& target);

// Whether url is an http or https address the rule can read: one the player's browser may open.
bool IsWebAddress(const std::string& url);

// The news page for url: its scripts run only when the operator asked for them and the page
// comes over https, where nobody on the way can put scripts of their own into it.
NewsPage MakeNewsPage(const std::string& url, bool operatorAsksForScripts);
