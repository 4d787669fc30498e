#include "launcher/WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ocidl.h>

#include <atomic>

namespace {

std::string Narrow(BSTR text) {
    if (!text)
        return "";
    const int wideLength = static_cast<int>(SysStringLen(text));
    const int length = WideCharToMultiByte(CP_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, wideLength, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// Owns a BSTR.
class Bstr {
public:
    explicit Bstr(const std::string& text) {
        const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
        value_ = SysAllocStringLen(nullptr, static_cast<UINT>(length));
        if (!value_)
            throw std::bad_alloc();
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), value_, length);
    }
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return value_; }

private:
    BSTR value_;
};

// The URL argument of NavigateComplete2 arrives as a VARIANT by reference holding a BSTR.
std::string UrlArgument(const VARIANT& argument) {
    const VARIANT* value = &argument;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal)
        value = value->pvarVal;
    if (value->vt == VT_BSTR)
        return Narrow(value->bstrVal);
    if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal)
        return Narrow(*value->pbstrVal);
    return "";
}

}  // namespace

// The control's container: it lives in our parent window and has no menus, toolbars or
// documents of its own to offer.
class WebBrowserHost::Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    Site(HWND parent, const RECT& bounds) : parent_(parent), bounds_(bounds) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for both the in-place site and the frame
    STDMETHODIMP GetWindow(HWND* window) override {
        if (!window)
            return E_POINTER;
        *window = parent_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override {
        if (!frame || !document || !position || !clip || !frameInfo)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        *position = bounds_;
        // The parent window clips the border the control draws outside it.
        *clip = bounds_;
        frameInfo->fMDIApp = FALSE;
        frameInfo->hwndFrame = GetAncestor(parent_, GA_ROOT);
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }

    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    ~Site() = default;

    std::atomic<ULONG> references_{1};
    HWND parent_;
    RECT bounds_;
};

// Receives DWebBrowserEvents2; only NavigateComplete2 matters to the launcher.
class WebBrowserHost::Events final : public IDispatch {
public:
    explicit Events(NavigateCompleteHandler handler) : handler_(std::move(handler)) {}

    // The host is going away: events that still arrive go nowhere.
    void Detach() { handler_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_DWebBrowserEvents2)
            return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        try {
            if (member != DISPID_NAVIGATECOMPLETE2)
                return DISP_E_MEMBERNOTFOUND;
            // NavigateComplete2(pDisp, URL): arguments arrive last first.
            if (!parameters || parameters->cArgs != 2 || !parameters->rgvarg)
                return DISP_E_BADPARAMCOUNT;
            const std::string url = UrlArgument(parameters->rgvarg[0]);
            if (handler_)
                handler_(url);
            return S_OK;
        } catch (...) {
            return E_FAIL;  // an exception must not unwind into the control
        }
    }

private:
    ~Events() = default;

    std::atomic<ULONG> references_{1};
    NavigateCompleteHandler handler_;
};

WebBrowserHost::WebBrowserHost(HWND parent, const RECT& bounds, NavigateCompleteHandler onNavigateComplete)
    : site_(new Site(parent, bounds)), events_(new Events(std::move(onNavigateComplete))) {
    const std::string what = "cannot create the web browser control";
    ThrowIfFailed(ole_.Ok() ? S_OK : E_FAIL, what);

    ComPtr<ILockBytes> bytes;
    ThrowIfFailed(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), what);
    ThrowIfFailed(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0,
                                               storage_.Put()),
                  what);
    ThrowIfFailed(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr,
                            static_cast<IOleClientSite*>(site_.Get()), storage_.Get(),
                            reinterpret_cast<void**>(object_.Put())),
                  what);
    try {
        RECT position = bounds;
        ThrowIfFailed(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()),
                                      0, parent, &position),
                      what);
        ThrowIfFailed(object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser_.Put())), what);

        ComPtr<IConnectionPointContainer> container;
        ThrowIfFailed(object_->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), what);
        ThrowIfFailed(container->FindConnectionPoint(DIID_DWebBrowserEvents2, connection_.Put()), what);
        ThrowIfFailed(connection_->Advise(events_.Get(), &adviseCookie_), what);
    } catch (...) {
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
        throw;
    }
}

WebBrowserHost::~WebBrowserHost() {
    events_->Detach();
    if (adviseCookie_)
        connection_->Unadvise(adviseCookie_);
    connection_.Reset();
    browser_.Reset();
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_.Reset();
    storage_.Reset();
}

bool WebBrowserHost::Navigate(const std::string& url) {
    Bstr address(url);
    VARIANT empty;
    VariantInit(&empty);
    return SUCCEEDED(browser_->Navigate(address.Get(), &empty, &empty, &empty, &empty));
}

IDispatch* WebBrowserHost::EventSink() const { return events_.Get(); }

HWND WebBrowserHost::Window() const {
    ComPtr<IOleInPlaceObject> inPlace;
    HWND window = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid())))
        inPlace->GetWindow(&window);
    return window;
}
