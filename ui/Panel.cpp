/*
 * Registers the panel's window class on first use and paints the panel's background with its own
 * brush. ClassName runs in the constructor's initialiser list, so the class exists before the base
 * class creates the window.
 */
#include "ui/Panel.h"

#include "ui/Guarded.h"

#include <stdexcept>

const char* TPanel::ClassName() {
    static const char kName[] = "TorvanePanel";
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    if (!GetClassInfoExA(instance, kName, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PanelProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kName;
        if (!RegisterClassExA(&wc))
            throw std::runtime_error(std::string("Cannot register the window class ") + kName);
    }
    return kName;
}

TPanel::TPanel(TForm& owner)
    : TWinControl(owner, ClassName(), WS_CLIPCHILDREN), color_(GetSysColor(COLOR_BTNFACE)),
      brush_(CreateSolidBrush(color_)) {
    // Until this line the window procedure finds no panel and leaves erasing to DefWindowProcA, so
    // messages during creation get default handling.
    SetWindowLongPtrA(Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void TPanel::SetColor(COLORREF color) {
    color_ = color;
    // The old brush is deleted as the new one takes its place.
    brush_ = GdiBrush(CreateSolidBrush(color));
    // Erasing is requested so WM_ERASEBKGND repaints with the new brush.
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT CALLBACK TPanel::PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return Guarded(hwnd, [&]() -> LRESULT {
        auto* panel = reinterpret_cast<TPanel*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // Only erasing is handled here; every other message gets default handling.
        if (panel && msg == WM_ERASEBKGND) {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, panel->brush_.Get());
            return 1;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    });
}
