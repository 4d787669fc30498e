#pragma once
// The system's web browser control, hosted in a window of ours through a small OLE site of our
// own (client site, in-place site and frame), locked down for the news page: only the page's
// own origin is shown, other web addresses go to the player's browser, new windows and
// downloads are cancelled, and nothing runs unless the page says it may (NewsPage).
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/Com.h"
#include "launcher/NewsNavigation.h"

struct IConnectionPoint;
struct IWebBrowser2;

class WebBrowserHost {
public:
    using NavigateCompleteHandler = std::function<void(const std::string& url)>;
    // Hands an http or https address (UTF-8) to the player's default browser.
    using LinkOpener = std::function<void(const std::string& url)>;

    // Creates the control in parent with the given bounds (client coordinates of parent) and
    // activates it in place, after switching on the process's browser lockdown features.
    // Links for the player's browser go to openLink (the system's default browser when empty).
    // Raises std::runtime_error when the system cannot provide the control or the lockdown.
    WebBrowserHost(HWND parent, const RECT& bounds, NavigateCompleteHandler onNavigateComplete,
                   LinkOpener openLink = nullptr);
    ~WebBrowserHost();
    WebBrowserHost(const WebBrowserHost&) = delete;
    WebBrowserHost& operator=(const WebBrowserHost&) = delete;

    // Starts loading the page, which from now on decides what the window may show and run;
    // false when the control refused it. Until then nothing navigates and no script runs.
    bool Open(const NewsPage& page);

    // The object that receives the control's events (what the control calls Invoke on).
    IDispatch* EventSink() const;
    // Our client site, which the control asks for its ambient properties and UI handlers.
    IOleClientSite* ClientSite() const;
    // The control itself, as its events name the window (not one of its frames).
    IDispatch* Control() const;

    // The control's own window, once it is active in place.
    HWND Window() const;

    class Site;
    class Events;

private:
    OleApartment ole_;
    ComPtr<Site> site_;
    ComPtr<Events> events_;
    ComPtr<IStorage> storage_;
    ComPtr<IOleObject> object_;
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IConnectionPoint> connection_;
    DWORD adviseCookie_ = 0;
};
