/*
 * Tests WebBrowserHost, which embeds the browser control in a parent window, by calling its event
 * sink and client site directly the way the control would. The BrowserEvents helpers build the
 * DISPPARAMS for each event and report whether the sink set Cancel; FireNavigateComplete2 here
 * does the same for the completion event. The tests cover placement, the completion handler, which
 * navigations stay in the window and which go to the opener callback, cancelling of new windows
 * and downloads, the ambient flags that allow scripts, suppression of menus, help and message
 * boxes, and process-wide lockdown features. Navigation is refused until Open has been given a
 * page, so most fixture tests open the news page first.
 */
#include "launcher/WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <olectl.h>
#include <shobjidl.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/launcher/BrowserEvents.h"
#include "tests/support/HttpServer.h"

using namespace browser_events;

namespace {

// A plain window standing in for the panel that holds the browser.
class ParentWindow {
public:
    ParentWindow() {
        // RegisterClassA fails on every construction after the first because the class already
        // exists; the failure is ignored and CreateWindowExA uses the class already registered.
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TorvaneBrowserTestParent";
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800,
                                  500, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (!window_)
            throw std::runtime_error("cannot create the test window");
    }
    ~ParentWindow() { DestroyWindow(window_); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_;
};

// Left, top, right and bottom in parent client coordinates, so the control is 776 - (-2) = 778 by
// 441 - (-2) = 443 pixels, as the placement test checks.
const RECT newsBounds = {-2, -2, 776, 441};

// Calls the sink the way the control reports NavigateComplete2(pDisp, URL): arguments last
// first, the URL a VARIANT by reference holding a BSTR.
HRESULT FireNavigateComplete2(IDispatch* sink, const wchar_t* url, DISPID member = DISPID_NAVIGATECOMPLETE2) {
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
    // IDispatch passes arguments in reverse, so arguments[0] is the URL, the last parameter, and
    // arguments[1] is pDisp, left null.
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BYREF | VT_VARIANT;
    arguments[0].pvarVal = &address;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_DISPATCH;
    arguments[1].pdispVal = nullptr;
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    const HRESULT hr =
        sink->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
    // Only address owns memory, its BSTR; the argument variants merely point at it or hold null,
    // so they need no clearing.
    VariantClear(&address);
    return hr;
}

TEST(WebBrowserHost, SitsInItsParentTwoPixelsOverEveryEdge) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {});
    const HWND control = browser.Window();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), parent.Get());
    RECT bounds;
    ASSERT_TRUE(GetWindowRect(control, &bounds));
    // GetWindowRect gives screen coordinates; mapping both corners into the parent's client space
    // makes them comparable with newsBounds.
    MapWindowPoints(nullptr, parent.Get(), reinterpret_cast<POINT*>(&bounds), 2);
    EXPECT_EQ(bounds.left, -2);
    EXPECT_EQ(bounds.top, -2);
    EXPECT_EQ(bounds.right - bounds.left, 778);
    EXPECT_EQ(bounds.bottom - bounds.top, 443);
}

TEST(WebBrowserHost, NavigateComplete2ReachesTheHandlerWithTheUrl) {
    ParentWindow parent;
    std::vector<std::string> completed;
    WebBrowserHost browser(parent.Get(), newsBounds, [&](const std::string& url) { completed.push_back(url); });

    EXPECT_EQ(FireNavigateComplete2(browser.EventSink(), L"http://127.0.0.1/updater/c4/rus/index.html"), S_OK);
    EXPECT_EQ(completed, std::vector<std::string>{"http://127.0.0.1/updater/c4/rus/index.html"});
}

TEST(WebBrowserHost, OtherEventsDoNotReachTheHandler) {
    ParentWindow parent;
    int calls = 0;
    WebBrowserHost browser(parent.Get(), newsBounds, [&](const std::string&) { ++calls; });
    // The same two-argument shape sent under DISPID_DOCUMENTCOMPLETE is not handled and must not
    // reach the navigation handler.
    EXPECT_EQ(FireNavigateComplete2(browser.EventSink(), L"http://x/", DISPID_DOCUMENTCOMPLETE),
              DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(browser.EventSink()->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                                          nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(calls, 0);
}

TEST(WebBrowserHost, HandlerErrorStaysOnOurSide) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) { throw std::runtime_error("boom"); });
    // The exception thrown by the handler is caught inside Invoke and returned as E_FAIL instead
    // of crossing the COM call.
    EXPECT_EQ(FireNavigateComplete2(browser.EventSink(), L"http://x/"), E_FAIL);
}

TEST(WebBrowserHost, SinkAnswersAsTheEventInterface) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {});
    IDispatch* events = nullptr;
    ASSERT_EQ(browser.EventSink()->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events)), S_OK);
    // The event interface is the sink's own IDispatch, so QueryInterface hands back the same
    // pointer with one more reference, released next.
    EXPECT_EQ(events, browser.EventSink());
    events->Release();
    IUnknown* other = nullptr;
    EXPECT_EQ(browser.EventSink()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

// A host whose links to the player's browser are recorded instead of opened, with its page
// on a loopback port where nothing listens.
class NewsHost : public testing::Test {
protected:
    ParentWindow parent;
    std::vector<std::string> opened;
    // Members initialise in declaration order: parent and opened exist before the host takes
    // parent's window and before the opener lambda can push into opened.
    WebBrowserHost browser{parent.Get(), newsBounds, [](const std::string&) {},
                           [this](const std::string& url) { opened.push_back(url); }};
    const std::string base = testing_support::RefusedBaseUrl();  // "http://127.0.0.1:PORT/"
    const std::string newsUrl = base + "updater/c4/rus/index.html";
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(std::stoi(base.substr(17)) + 1) + "/";

    void OpenNews() { browser.Open(MakeNewsPage(newsUrl, false)); }
};

TEST_F(NewsHost, OnlyTheNewsOriginNavigatesInTheWindow) {
    OpenNews();
    // Same scheme, host and port stays in the window, with the scheme in any letter case, and so
    // does about:blank. Other web origins, including the same host on another port or over https,
    // go to the player's browser. URLs with user info or backslashes, relative paths and every
    // other scheme are refused outright.
    const struct {
        std::string url;
        bool navigates;
        bool opens;  // in the player's browser
    } cases[] = {
        {newsUrl, true, false},
        {base + "updater/c4/rus/pictures/banner.png", true, false},
        {"HTTP://127.0.0.1:" + base.substr(17) + "other.html", true, false},
        {"about:blank", true, false},
        {"http://evil.example/", false, true},
        {"https://forum.example/thread?id=4", false, true},
        {otherPort + "index.html", false, true},
        {"https://127.0.0.1:" + base.substr(17) + "index.html", false, true},
        {"http://127.0.0.1@evil.example/", false, false},
        {"http://evil.example\\@127.0.0.1/", false, false},
        {"http:\\\\evil.example\\", false, false},
        {"index.html", false, false},
        {"file:///C:/Windows/win.ini", false, false},
        {"javascript:alert(1)", false, false},
        {"res://ieframe.dll/navcancl.htm", false, false},
        {"mailto:support@example.com", false, false},
        {"ms-settings:privacy", false, false},
        {"about:<b>news</b>", false, false},
    };
    for (const auto& c : cases) {
        opened.clear();
        // Cancelled means the control stays off the URL; whether it went to the player's browser
        // is read from opened, cleared before each case.
        const Answer answer = FireBeforeNavigate2(browser.EventSink(), browser.Control(), Wide(c.url));
        EXPECT_EQ(answer.hr, S_OK) << c.url;
        EXPECT_EQ(answer.cancelled, !c.navigates) << c.url;
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    }
}

TEST_F(NewsHost, AFrameElsewhereIsCancelledWithoutOpeningTheBrowser) {
    OpenNews();
    // A frame of the page is another browser object than the control.
    for (IDispatch* frame : {browser.EventSink(), static_cast<IDispatch*>(nullptr)}) {
        // Whether the frame is another object or null, an off-origin frame navigation is cancelled
        // and never handed to the opener, while a same-origin one is let through.
        const Answer answer = FireBeforeNavigate2(browser.EventSink(), frame, L"http://ads.example/banner.html");
        EXPECT_EQ(answer.hr, S_OK);
        EXPECT_TRUE(answer.cancelled);
        EXPECT_TRUE(FireBeforeNavigate2(browser.EventSink(), frame, L"file:///C:/Windows/win.ini").cancelled);
        EXPECT_FALSE(FireBeforeNavigate2(browser.EventSink(), frame, Wide(base + "frame.html")).cancelled);
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(NewsHost, NothingNavigatesBeforeThePageIsOpened) {
    for (const std::string& url : {newsUrl, std::string("http://evil.example/"), std::string("about:blank")}) {
        // Before Open there is no origin to compare against, so even the news URL and about:blank
        // are refused in both events.
        EXPECT_TRUE(FireBeforeNavigate2(browser.EventSink(), browser.Control(), Wide(url)).cancelled) << url;
        EXPECT_TRUE(FireNewWindow3(browser.EventSink(), Wide(url), NWMF_USERINITED).cancelled) << url;
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(NewsHost, NewWindowsAreCancelledAndAClickedWebLinkGoesToThePlayersBrowser) {
    OpenNews();
    // Every new window is cancelled; the URL goes to the player's browser only for a user-started
    // window with an http or https address, even when that address is the news page itself.
    const struct {
        std::string url;
        LONG flags;
        bool opens;
    } cases[] = {
        {"https://forum.example/", NWMF_USERINITED | NWMF_FIRST, true},
        {newsUrl, NWMF_USERINITED, true},  // the window shows no second page: the browser does
        {"https://forum.example/", 0, false},  // opened by the page on its own: a pop-up
        {"file:///C:/Windows/win.ini", NWMF_USERINITED, false},
        {"javascript:alert(1)", NWMF_USERINITED, false},
        {"about:blank", NWMF_USERINITED, false},
        {"http://127.0.0.1@evil.example/", NWMF_USERINITED, false},
    };
    for (const auto& c : cases) {
        opened.clear();
        const Answer answer = FireNewWindow3(browser.EventSink(), Wide(c.url), c.flags);
        EXPECT_EQ(answer.hr, S_OK) << c.url;
        EXPECT_TRUE(answer.cancelled) << c.url;
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    }
    opened.clear();
    // NewWindow2 carries no URL, so there is nothing to open and the window is only cancelled.
    const Answer second = FireNewWindow2(browser.EventSink());
    EXPECT_EQ(second.hr, S_OK);
    EXPECT_TRUE(second.cancelled);
    EXPECT_TRUE(opened.empty());
}

TEST_F(NewsHost, FilesToSaveOrRunAreCancelledThePageItselfIsNot) {
    OpenNews();
    const Answer file = FireFileDownload(browser.EventSink(), false);
    EXPECT_EQ(file.hr, S_OK);
    EXPECT_TRUE(file.cancelled);
    // True marks the download as the document being displayed, which the sink lets through.
    const Answer page = FireFileDownload(browser.EventSink(), true);
    EXPECT_EQ(page.hr, S_OK);
    EXPECT_FALSE(page.cancelled);
}

TEST_F(NewsHost, EventsThatDoNotFitAreRefused) {
    OpenNews();
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Each of these events needs its Cancel argument, so a call with no arguments is refused
    // before any handling.
    for (const DISPID member : {DISPID_BEFORENAVIGATE2, DISPID_NEWWINDOW2, DISPID_NEWWINDOW3, DISPID_FILEDOWNLOAD})
        EXPECT_EQ(browser.EventSink()->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
                  DISP_E_BADPARAMCOUNT)
            << member;
    // A Cancel argument that is no VARIANT_BOOL by reference cannot be set.
    VARIANT arguments[2];
    // arguments[0] is the last parameter, Cancel, given here by value; arguments[1] stays
    // VT_EMPTY.
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BOOL;
    arguments[0].boolVal = VARIANT_FALSE;
    VariantInit(&arguments[1]);
    DISPPARAMS wrong = {arguments, nullptr, 2, 0};
    EXPECT_EQ(browser.EventSink()->Invoke(DISPID_NEWWINDOW2, IID_NULL, 0, DISPATCH_METHOD, &wrong, nullptr, nullptr,
                                          nullptr),
              DISP_E_TYPEMISMATCH);
}

TEST(WebBrowserHost, AnOpenerThatFailsLeavesTheNavigationCancelled) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {},
                           [](const std::string&) { throw std::runtime_error("no browser"); });
    browser.Open(MakeNewsPage(testing_support::RefusedBaseUrl() + "index.html", false));
    // The opener's exception turns into E_FAIL, yet Cancel is still true, so a failed hand-off
    // never lets the control navigate to the other origin.
    const Answer answer = FireBeforeNavigate2(browser.EventSink(), browser.Control(), L"http://evil.example/");
    EXPECT_EQ(answer.hr, E_FAIL);
    EXPECT_TRUE(answer.cancelled);
}

TEST(WebBrowserHost, TheControlRunsLockedDownScriptsOnlyWhenThePageMay) {
    // Images are allowed, but no scripts, Java, ActiveX controls, behaviours or client pull, and
    // the control stays silent.
    const LONG locked = DLCTL_DLIMAGES | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS |
                        DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_BEHAVIORS | DLCTL_NO_CLIENTPULL | DLCTL_SILENT;
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {}, [](const std::string&) {});
    EXPECT_EQ(AmbientDownloadControl(browser.ClientSite()), locked) << "before the page is opened";
    const std::string base = testing_support::RefusedBaseUrl();
    browser.Open(MakeNewsPage(base + "index.html", true));  // asked for, but not over https
    EXPECT_EQ(AmbientDownloadControl(browser.ClientSite()), locked);
    // substr(4) drops "http", so this is the same address over https; only that, together with the
    // page allowing scripts, clears DLCTL_NO_SCRIPTS.
    browser.Open(NewsPage{"https" + base.substr(4) + "index.html", true});
    EXPECT_EQ(AmbientDownloadControl(browser.ClientSite()), locked & ~DLCTL_NO_SCRIPTS);
    browser.Open(NewsPage{"https" + base.substr(4) + "index.html", false});
    // Opening a page without scripts puts the flag back, so the setting follows the latest Open.
    EXPECT_EQ(AmbientDownloadControl(browser.ClientSite()), locked);

    // Other ambient properties are the control's defaults.
    IDispatch* ambient = nullptr;
    ASSERT_EQ(browser.ClientSite()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                              nullptr),
              DISP_E_MEMBERNOTFOUND);
    ambient->Release();
}

TEST(WebBrowserHost, NoContextMenuNoHelpNoMessageBoxes) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {}, [](const std::string&) {});
    IDocHostUIHandler* handler = nullptr;
    ASSERT_EQ(browser.ClientSite()->QueryInterface(__uuidof(IDocHostUIHandler), reinterpret_cast<void**>(&handler)),
              S_OK);
    POINT at = {10, 10};
    // S_OK tells the control the menu was handled, so none is shown.
    EXPECT_EQ(handler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr), S_OK);
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_EQ(handler->GetHostInfo(&info), S_OK);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_DISABLE_HELP_MENU);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_ENABLE_REDIRECT_NOTIFICATION);
    EXPECT_FALSE(info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER) << "the news frame keeps its border";
    MSG help = {};
    help.message = WM_KEYDOWN;
    help.wParam = VK_F1;
    // S_OK swallows F1 so the control opens no help, while S_FALSE for Page Down leaves the key to
    // the control for scrolling.
    EXPECT_EQ(handler->TranslateAccelerator(&help, nullptr, 0), S_OK);
    MSG scroll = help;
    scroll.wParam = VK_NEXT;
    EXPECT_EQ(handler->TranslateAccelerator(&scroll, nullptr, 0), S_FALSE);
    // The out pointer is preset to a non-null value so the test sees GetExternal clear it; S_FALSE
    // offers the page no external object.
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(handler->GetExternal(&external), S_FALSE);
    EXPECT_EQ(external, nullptr);
    handler->Release();

    IDocHostShowUI* show = nullptr;
    ASSERT_EQ(browser.ClientSite()->QueryInterface(__uuidof(IDocHostShowUI), reinterpret_cast<void**>(&show)), S_OK);
    LRESULT result = 0;
    wchar_t text[] = L"Update now?", caption[] = L"Update";
    // S_OK means the host handled the message, so the control shows no box, and result gives
    // IDCANCEL as the answer the page receives.
    EXPECT_EQ(show->ShowMessage(parent.Get(), text, caption, MB_OKCANCEL, nullptr, 0, &result), S_OK);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(show->ShowHelp(parent.Get(), nullptr, 0, 0, at, nullptr), S_OK);
    show->Release();
}

TEST(WebBrowserHost, TheProcessRunsTheControlWithItsLockdownFeatures) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {}, [](const std::string&) {});
    const INTERNETFEATURELIST features[] = {
        FEATURE_RESTRICT_ACTIVEXINSTALL, FEATURE_RESTRICT_FILEDOWNLOAD, FEATURE_BLOCK_INPUT_PROMPTS,
        FEATURE_WEBOC_POPUPMANAGEMENT,   FEATURE_ZONE_ELEVATION,        FEATURE_LOCALMACHINE_LOCKDOWN,
        FEATURE_HTTP_USERNAME_PASSWORD_DISABLE,
    };
    // GET_FEATURE_FROM_PROCESS reads the process-wide setting and S_OK means enabled, so
    // constructing the host must have switched each of these on.
    for (const INTERNETFEATURELIST feature : features)
        EXPECT_EQ(CoInternetIsFeatureEnabled(feature, GET_FEATURE_FROM_PROCESS), S_OK) << "feature " << feature;
}

}  // namespace
