#include "launcher/WebBrowserHost.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <shobjidl.h>
#include <urlmon.h>

#include <atomic>

#include "platform/Shell.h"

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

// Addresses go through the navigation rule as UTF-8, whatever the system's code page.
std::string Utf8(const wchar_t* text, int length) {
    if (!text || length <= 0)
        return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string Utf8Argument(const VARIANT& argument) {
    const VARIANT* value = &argument;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal)
        value = value->pvarVal;
    BSTR text = nullptr;
    if (value->vt == VT_BSTR)
        text = value->bstrVal;
    else if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal)
        text = *value->pbstrVal;
    return text ? Utf8(text, static_cast<int>(SysStringLen(text))) : "";
}

// The Cancel argument of the events that have one: a VARIANT_BOOL by reference.
VARIANT_BOOL* CancelArgument(const VARIANT& argument) {
    return argument.vt == (VT_BYREF | VT_BOOL) ? argument.pboolVal : nullptr;
}

LONG IntegerArgument(const VARIANT& argument) {
    const VARIANT* value = &argument;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal)
        value = value->pvarVal;
    switch (value->vt) {
    case VT_I4:
    case VT_UI4:
        return value->lVal;
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_UI4:
        return value->plVal ? *value->plVal : 0;
    default:
        return 0;
    }
}

bool BoolArgument(const VARIANT& argument) {
    const VARIANT* value = &argument;
    if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal)
        value = value->pvarVal;
    if (value->vt == VT_BOOL)
        return value->boolVal != VARIANT_FALSE;
    if (value->vt == (VT_BYREF | VT_BOOL) && value->pboolVal)
        return *value->pboolVal != VARIANT_FALSE;
    return false;
}

// What the control may fetch and run for the page: images, and nothing that executes or
// talks to the player (no Java, no ActiveX controls fetched or run, no behaviours, no dialogs,
// no meta refresh that would send the window elsewhere unasked); scripts only when allowed.
LONG DownloadControl(bool scripts) {
    LONG flags = DLCTL_DLIMAGES | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS |
                 DLCTL_NO_BEHAVIORS | DLCTL_NO_CLIENTPULL | DLCTL_SILENT;
    if (!scripts)
        flags |= DLCTL_NO_SCRIPTS;
    return flags;
}

// The process-wide lockdown of the browser control, switched on before one is made: no
// ActiveX installs and no file downloads without asking, no script prompts for input, pop-ups
// managed, no moving to a more trusted zone, the local machine zone locked down, and no user
// name or password in an address.
void LockDownBrowserFeatures() {
    const INTERNETFEATURELIST features[] = {
        FEATURE_RESTRICT_ACTIVEXINSTALL, FEATURE_RESTRICT_FILEDOWNLOAD, FEATURE_BLOCK_INPUT_PROMPTS,
        FEATURE_WEBOC_POPUPMANAGEMENT,   FEATURE_ZONE_ELEVATION,        FEATURE_LOCALMACHINE_LOCKDOWN,
        FEATURE_HTTP_USERNAME_PASSWORD_DISABLE,
    };
    for (const INTERNETFEATURELIST feature : features)
        ThrowIfFailed(CoInternetSetFeatureEnabled(feature, SET_FEATURE_ON_PROCESS, TRUE),
                      "cannot lock down the web browser control (feature " + std::to_string(feature) + ")");
}

// An IDispatch that is only ever invoked by number: no type information and no names to look up.
class InvokeOnlyDispatch : public IDispatch {
public:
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
};

}  // namespace

// The control's container: it lives in our parent window and has no menus, toolbars or
// documents of its own to offer. Through its ambient properties and UI handlers it tells the
// control what the page may run, and keeps the control's menus, help and message boxes away.
class WebBrowserHost::Site final : public IOleClientSite,
                                   public IOleInPlaceSite,
                                   public IOleInPlaceFrame,
                                   public InvokeOnlyDispatch,
                                   public IDocHostUIHandler,
                                   public IDocHostShowUI {
public:
    Site(HWND parent, const RECT& bounds) : parent_(parent), bounds_(bounds) {}

    void AllowScripts(bool scripts) { scripts_ = scripts; }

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
        else if (iid == IID_IDispatch)
            *object = static_cast<IDispatch*>(this);
        else if (iid == __uuidof(IDocHostUIHandler))
            *object = static_cast<IDocHostUIHandler*>(this);
        else if (iid == __uuidof(IDocHostShowUI))
            *object = static_cast<IDocHostShowUI*>(this);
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

    // IDispatch: the ambient properties the control reads from its site.
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (member != DISPID_AMBIENT_DLCONTROL)
            return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (!result)
            return E_POINTER;
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = DownloadControl(scripts_);
        return S_OK;
    }

    // IDocHostUIHandler
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        return S_OK;  // shown by us, that is: none at all
    }
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info)
            return E_POINTER;
        // A server's redirect comes past BeforeNavigate2 too; the local machine zone is checked
        // and untrusted protocols are off; no help menu.
        info->dwFlags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_ENABLE_REDIRECT_NOTIFICATION |
                        DOCHOSTUIFLAG_LOCAL_MACHINE_ACCESS_CHECK | DOCHOSTUIFLAG_DISABLE_UNTRUSTEDPROTOCOL;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return S_OK;  // we have no menus or toolbars, and want none of the control's
    }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID*, DWORD) override {
        // Help, and the keys that open another window, a file, the print dialog or the
        // address prompt, end here; the rest (scrolling, selection) is the control's.
        if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
            return S_FALSE;
        const WPARAM key = message->wParam;
        if (key == VK_F1)
            return S_OK;
        const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        if (control && (key == 'N' || key == 'O' || key == 'P' || key == 'L'))
            return S_OK;
        return S_FALSE;
    }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key)
            *key = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target)
            *target = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetExternal(IDispatch** external) override {
        if (external)
            *external = nullptr;
        return S_FALSE;  // nothing of ours for a page's scripts to call
    }
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) override {
        if (translated)
            *translated = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** filtered) override {
        if (filtered)
            *filtered = nullptr;
        return S_FALSE;
    }

    // IDocHostShowUI: no message box and no help from the page.
    STDMETHODIMP ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD, LPOLESTR, DWORD, LRESULT* result) override {
        if (result)
            *result = IDCANCEL;  // as if the player declined whatever it asked
        return S_OK;
    }
    STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }

private:
    ~Site() = default;

    std::atomic<ULONG> references_{1};
    HWND parent_;
    RECT bounds_;
    std::atomic<bool> scripts_{false};
};

// Receives DWebBrowserEvents2: every navigation, new window and download of the control is
// decided here by the news rule, and NavigateComplete2 goes on to the launcher.
class WebBrowserHost::Events final : public InvokeOnlyDispatch {
public:
    Events(NavigateCompleteHandler handler, LinkOpener openLink)
        : handler_(std::move(handler)), openLink_(std::move(openLink)) {}

    // The control whose events these are: its own navigations are the window's, the others
    // its frames'. Not a reference: the control holds this sink, not the other way round.
    void SetControl(IUnknown* control) { control_ = control; }
    void SetPage(const NewsPage& page) { newsUrl_ = page.url; }

    // The host is going away: events that still arrive go nowhere.
    void Detach() {
        handler_ = nullptr;
        openLink_ = nullptr;
        control_ = nullptr;
    }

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


    // Arguments arrive last first. An event with a Cancel argument is cancelled before anything
    // else is looked at, so that a failure on our side leaves it cancelled.
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        try {
            switch (member) {
            case DISPID_NAVIGATECOMPLETE2:
                return NavigateComplete2(parameters);
            case DISPID_BEFORENAVIGATE2:
                return BeforeNavigate2(parameters);
            case DISPID_NEWWINDOW2:
                return Cancelled(parameters, 2, 0);
            case DISPID_NEWWINDOW3:
                return NewWindow3(parameters);
            case DISPID_FILEDOWNLOAD:
                return FileDownload(parameters);
            default:
                return DISP_E_MEMBERNOTFOUND;
            }
        } catch (...) {
            return E_FAIL;  // an exception must not unwind into the control
        }
    }

private:
    ~Events() = default;

    static bool HasArguments(const DISPPARAMS* parameters, UINT count) {
        return parameters && parameters->cArgs == count && parameters->rgvarg;
    }

    // The event's Cancel argument, set; null (and nothing set) when the call does not fit.
    static VARIANT_BOOL* Cancel(DISPPARAMS* parameters, UINT count, UINT cancelIndex) {
        if (!HasArguments(parameters, count))
            return nullptr;
        VARIANT_BOOL* cancel = CancelArgument(parameters->rgvarg[cancelIndex]);
        if (cancel)
            *cancel = VARIANT_TRUE;
        return cancel;
    }

    static HRESULT Cancelled(DISPPARAMS* parameters, UINT count, UINT cancelIndex) {
        if (!HasArguments(parameters, count))
            return DISP_E_BADPARAMCOUNT;
        return Cancel(parameters, count, cancelIndex) ? S_OK : DISP_E_TYPEMISMATCH;
    }

    // NavigateComplete2(pDisp, URL)
    HRESULT NavigateComplete2(DISPPARAMS* parameters) {
        if (!HasArguments(parameters, 2))
            return DISP_E_BADPARAMCOUNT;
        const std::string url = UrlArgument(parameters->rgvarg[0]);
        if (handler_)
            handler_(url);
        return S_OK;
    }

    // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
    HRESULT BeforeNavigate2(DISPPARAMS* parameters) {
        VARIANT_BOOL* cancel = Cancel(parameters, 7, 0);
        if (!cancel)
            return HasArguments(parameters, 7) ? DISP_E_TYPEMISMATCH : DISP_E_BADPARAMCOUNT;
        const std::string url = Utf8Argument(parameters->rgvarg[5]);
        switch (ClassifyNewsNavigation(newsUrl_, url)) {
        case NewsVerdict::Navigate:
            if (!newsUrl_.empty())
                *cancel = VARIANT_FALSE;
            break;
        case NewsVerdict::OpenInBrowser:
            // Only a link followed in the window itself: a frame of the page that loads another
            // site would otherwise open the player's browser at every start.
            if (!newsUrl_.empty() && NamesTheWindow(parameters->rgvarg[6]))
                OpenLink(url);
            break;
        case NewsVerdict::Refuse:
            break;
        }
        return S_OK;
    }

    // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl): no window of the control
    // opens; a web address the player asked for by a click goes to the player's browser.
    HRESULT NewWindow3(DISPPARAMS* parameters) {
        if (!Cancel(parameters, 5, 3))
            return HasArguments(parameters, 5) ? DISP_E_TYPEMISMATCH : DISP_E_BADPARAMCOUNT;
        const std::string url = Utf8Argument(parameters->rgvarg[0]);
        const LONG flags = IntegerArgument(parameters->rgvarg[2]);
        if (!newsUrl_.empty() && (flags & NWMF_USERINITED) && IsWebAddress(url))
            OpenLink(url);
        return S_OK;
    }

    // FileDownload(ActiveDocument, Cancel): a document the control shows itself (the page, which
    // came past BeforeNavigate2) goes on; a file it would offer to save or run does not.
    HRESULT FileDownload(DISPPARAMS* parameters) {
        if (!HasArguments(parameters, 2))
            return DISP_E_BADPARAMCOUNT;
        VARIANT_BOOL* cancel = CancelArgument(parameters->rgvarg[0]);
        if (!cancel)
            return DISP_E_TYPEMISMATCH;
        *cancel = BoolArgument(parameters->rgvarg[1]) ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

    // Whether pDisp names the control itself rather than one of the page's frames.
    bool NamesTheWindow(const VARIANT& argument) const {
        IDispatch* window = argument.vt == VT_DISPATCH ? argument.pdispVal : nullptr;
        if (!window || !control_)
            return false;
        ComPtr<IUnknown> identity;
        if (FAILED(window->QueryInterface(IID_IUnknown, identity.PutVoid())))
            return false;
        return identity.Get() == control_;
    }

    void OpenLink(const std::string& url) {
        if (openLink_)
            openLink_(url);
    }

    std::atomic<ULONG> references_{1};
    NavigateCompleteHandler handler_;
    LinkOpener openLink_;
    IUnknown* control_ = nullptr;
    std::string newsUrl_;  // empty until a page is opened: nothing navigates
};

WebBrowserHost::WebBrowserHost(HWND parent, const RECT& bounds, NavigateCompleteHandler onNavigateComplete,
                               LinkOpener openLink)
    : site_(new Site(parent, bounds)),
      events_(new Events(std::move(onNavigateComplete),
                         openLink ? std::move(openLink)
                                  : LinkOpener([](const std::string& url) { platform::OpenInDefaultBrowser(url); }))) {
    const std::string what = "cannot create the web browser control";
    ThrowIfFailed(ole_.Ok() ? S_OK : E_FAIL, what);
    LockDownBrowserFeatures();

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
        ComPtr<IUnknown> identity;
        ThrowIfFailed(object_->QueryInterface(IID_IUnknown, identity.PutVoid()), what);
        events_->SetControl(identity.Get());
        // Belt and braces beside DLCTL_SILENT and our drop-less UI handler; a control that
        // does not know them keeps working.
        browser_->put_Silent(VARIANT_TRUE);
        browser_->put_RegisterAsDropTarget(VARIANT_FALSE);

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

bool WebBrowserHost::Open(const NewsPage& page) {
    site_->AllowScripts(page.scripts);
    events_->SetPage(page);
    // The control reads the ambient value again for the documents it loads from now on.
    ComPtr<IOleControl> control;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleControl, control.PutVoid())))
        control->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);
    Bstr address(page.url);
    VARIANT empty;
    VariantInit(&empty);
    return SUCCEEDED(browser_->Navigate(address.Get(), &empty, &empty, &empty, &empty));
}

IDispatch* WebBrowserHost::EventSink() const { return events_.Get(); }

IOleClientSite* WebBrowserHost::ClientSite() const { return static_cast<IOleClientSite*>(site_.Get()); }

IDispatch* WebBrowserHost::Control() const { return browser_.Get(); }

HWND WebBrowserHost::Window() const {
    ComPtr<IOleInPlaceObject> inPlace;
    HWND window = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, inPlace.PutVoid())))
        inPlace->GetWindow(&window);
    return window;
}
