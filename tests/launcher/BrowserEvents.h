#pragma once
// The control's side of the news window: its events and ambient property reads, sent to our
// host the way the control sends them, for tests where Wine never completes a navigation.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <oaidl.h>

#include <stdexcept>
#include <string>

namespace browser_events {

// Owns a BSTR made from a wide literal.
class WideText {
public:
    explicit WideText(const wchar_t* text) : value_(SysAllocString(text)) {}
    ~WideText() { SysFreeString(value_); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    BSTR Get() const { return value_; }

private:
    BSTR value_;
};

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What an event left in its Cancel argument, and what the event's Invoke answered.
struct Answer {
    HRESULT hr;
    bool cancelled;
};

// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel) as the control
// sends it: arguments last first, the in-arguments VARIANTs by reference, Cancel a
// VARIANT_BOOL by reference that starts out false.
inline Answer FireBeforeNavigate2(IDispatch* sink, IDispatch* window, const std::wstring& url) {
    WideText text(url.c_str());
    VARIANT address, flags, empty;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = text.Get();
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    VariantInit(&empty);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[7];
    for (VARIANT& argument : arguments) {
        VariantInit(&argument);
        argument.vt = VT_BYREF | VT_VARIANT;
        argument.pvarVal = &empty;
    }
    arguments[6].vt = VT_DISPATCH;
    arguments[6].pdispVal = window;
    arguments[5].pvarVal = &address;
    arguments[4].pvarVal = &flags;
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    DISPPARAMS parameters = {arguments, nullptr, 7, 0};
    const HRESULT hr = sink->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                    &parameters, nullptr, nullptr, nullptr);
    return {hr, cancel != VARIANT_FALSE};
}

// NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl).
inline Answer FireNewWindow3(IDispatch* sink, const std::wstring& url, LONG flags) {
    WideText address(url.c_str()), context(L"http://127.0.0.1/index.html");
    IDispatch* newWindow = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[5];
    for (VARIANT& argument : arguments)
        VariantInit(&argument);
    arguments[4].vt = VT_BYREF | VT_DISPATCH;
    arguments[4].ppdispVal = &newWindow;
    arguments[3].vt = VT_BYREF | VT_BOOL;
    arguments[3].pboolVal = &cancel;
    arguments[2].vt = VT_UI4;
    arguments[2].ulVal = static_cast<ULONG>(flags);
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = context.Get();
    arguments[0].vt = VT_BSTR;
    arguments[0].bstrVal = address.Get();
    DISPPARAMS parameters = {arguments, nullptr, 5, 0};
    const HRESULT hr = sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                    nullptr, nullptr, nullptr);
    return {hr, cancel != VARIANT_FALSE};
}

// NewWindow2(ppDisp, Cancel).
inline Answer FireNewWindow2(IDispatch* sink) {
    IDispatch* newWindow = nullptr;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_BYREF | VT_DISPATCH;
    arguments[1].ppdispVal = &newWindow;
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    const HRESULT hr = sink->Invoke(DISPID_NEWWINDOW2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                    nullptr, nullptr, nullptr);
    return {hr, cancel != VARIANT_FALSE};
}

// FileDownload(ActiveDocument, Cancel).
inline Answer FireFileDownload(IDispatch* sink, bool activeDocument) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &cancel;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_BOOL;
    arguments[1].boolVal = activeDocument ? VARIANT_TRUE : VARIANT_FALSE;
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    const HRESULT hr = sink->Invoke(DISPID_FILEDOWNLOAD, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                    nullptr, nullptr, nullptr);
    return {hr, cancel != VARIANT_FALSE};
}

// The ambient DLCONTROL value the site gives the control through its IDispatch.
inline LONG AmbientDownloadControl(IOleClientSite* site) {
    IDispatch* ambient = nullptr;
    if (FAILED(site->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient))))
        throw std::runtime_error("the client site has no IDispatch");
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                       &none, &value, nullptr, nullptr);
    ambient->Release();
    if (hr != S_OK || value.vt != VT_I4)
        throw std::runtime_error("no DLCONTROL value");
    return value.lVal;
}

}  // namespace browser_events
