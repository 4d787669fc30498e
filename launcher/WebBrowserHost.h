#pragma once
// The system's web browser control, hosted in a window of ours through a small OLE site of our
// own (client site, in-place site and frame), with its NavigateComplete2 event delivered to a
// std::function.
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/Com.h"

struct IConnectionPoint;
struct IWebBrowser2;

class WebBrowserHost {
public:
    using NavigateCompleteHandler = std::function<void(const std::string& url)>;

    // Creates the control in parent with the given bounds (client coordinates of parent) and
    // activates it in place. Raises std::runtime_error when the system cannot provide it.
    WebBrowserHost(HWND parent, const RECT& bounds, NavigateCompleteHandler onNavigateComplete);
    ~WebBrowserHost();
    WebBrowserHost(const WebBrowserHost&) = delete;
    WebBrowserHost& operator=(const WebBrowserHost&) = delete;

    // Starts loading url; false when the control refused it.
    bool Navigate(const std::string& url);

    // The object that receives the control's events (what the control calls Invoke on).
    IDispatch* EventSink() const;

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
