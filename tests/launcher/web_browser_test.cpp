#include "launcher/WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// A plain window standing in for the panel that holds the browser.
class ParentWindow {
public:
    ParentWindow() {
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

const RECT newsBounds = {-2, -2, 776, 441};

// Calls the sink the way the control reports NavigateComplete2(pDisp, URL): arguments last
// first, the URL a VARIANT by reference holding a BSTR.
HRESULT FireNavigateComplete2(IDispatch* sink, const wchar_t* url, DISPID member = DISPID_NAVIGATECOMPLETE2) {
    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocString(url);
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
    EXPECT_EQ(FireNavigateComplete2(browser.EventSink(), L"http://x/"), E_FAIL);
}

TEST(WebBrowserHost, SinkAnswersAsTheEventInterface) {
    ParentWindow parent;
    WebBrowserHost browser(parent.Get(), newsBounds, [](const std::string&) {});
    IDispatch* events = nullptr;
    ASSERT_EQ(browser.EventSink()->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events)), S_OK);
    EXPECT_EQ(events, browser.EventSink());
    events->Release();
    IUnknown* other = nullptr;
    EXPECT_EQ(browser.EventSink()->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
