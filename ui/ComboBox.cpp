/*
 * Wraps a native owner-drawn drop-down list combo box. The parent passes draw, measure, colour and
 * command notifications to OnParentMessage, where DrawItem paints items in the stored colours. A
 * subclass installed by the constructor answers the dropped list's colour requests and, while
 * flat_ is set, replaces painting with PaintFlat. The window's height spans the closed field plus
 * the dropped list, so SetBounds and SetItemHeight call FitClosedHeight to hold the field at
 * closedHeight_.
 */
#include "ui/ComboBox.h"

#include "ui/Form.h"
#include "ui/Guarded.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// The arrow button's width in PaintFlat, and the number of items the dropped list has room for in
// SetBounds.
constexpr int kButtonWidth = 15;
constexpr int kDroppedItems = 8;

// Blends channel by channel; for example, red 200 mixed toward red 100 at 35 percent gives (200*65
// + 100*35)/100 = 165.
COLORREF Mix(COLORREF a, COLORREF b, int percentOfB) {
    auto channel = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

// An empty opaque text run fills the rectangle; as a side effect it leaves the DC's background
// colour changed.
void Fill(HDC dc, const RECT& r, COLORREF color) {
    SetBkColor(dc, color);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace

TComboBox::TComboBox(TForm& owner)
    : TWinControl(owner, "COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS),
      color_(GetSysColor(COLOR_WINDOW)), fontColor_(GetSysColor(COLOR_WINDOWTEXT)),
      highlight_(GetSysColor(COLOR_HIGHLIGHT)), brush_(CreateSolidBrush(color_)) {
    // Id 1 with this as reference data; the destructor removes the subclass under the same id
    // before the object goes away.
    SetWindowSubclass(Handle(), SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    SetItemHeight(itemHeight_);
}

TComboBox::~TComboBox() { RemoveWindowSubclass(Handle(), SubclassProc, 1); }

void TComboBox::SetBounds(int left, int top, int width, int height) {
    closedHeight_ = height;
    // The window height includes room for the dropped list: closed height 21 with item height 13
    // gives 21 + 2 + 13*8 = 127.
    MoveWindow(Handle(), left, top, width, height + 2 + itemHeight_ * kDroppedItems, TRUE);
    FitClosedHeight(height);
}

// The closed height follows the field's item height: make the field as tall as needed.
void TComboBox::FitClosedHeight(int height) {
    // Corrects the field's item height by the gap between wanted and actual closed height, for
    // example field 15, closed 20, wanted 21 gives 16. It tries up to three times and gives up if
    // the result would not be positive.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT r;
        GetWindowRect(Handle(), &r);
        const int closed = r.bottom - r.top;
        if (closed == height)
            return;
        const int field = static_cast<int>(SendMessageA(Handle(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        if (field + height - closed <= 0)
            return;
        SendMessageA(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + height - closed);
    }
}

void TComboBox::SetItems(const std::vector<std::string>& items) {
    SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items)
        AddItem(item);
}

void TComboBox::AddItem(const std::string& item) {
    SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int TComboBox::ItemCount() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0)); }

std::string TComboBox::Item(int index) const {
    // An out-of-range index, including the -1 that ItemIndex gives when nothing is selected,
    // returns CB_ERR and yields an empty string.
    const LRESULT length = SendMessageA(Handle(), CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(Handle(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

int TComboBox::ItemIndex() const { return static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0)); }

void TComboBox::SetItemIndex(int index) {
    // Any out-of-range index clears the selection.
    SendMessageA(Handle(), CB_SETCURSEL, index < 0 || index >= ItemCount() ? static_cast<WPARAM>(-1) : index, 0);
    InvalidateRect(Handle(), nullptr, TRUE);
}

std::string TComboBox::Text() const { return Item(ItemIndex()); }

void TComboBox::SetColor(COLORREF color) {
    color_ = color;
    brush_ = GdiBrush(CreateSolidBrush(color));
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TComboBox::SetFontColor(COLORREF color) {
    fontColor_ = color;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TComboBox::SetHighlightColor(COLORREF color) {
    highlight_ = color;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TComboBox::SetItemHeight(int height) {
    itemHeight_ = height;
    // Index 0 sets the height of the list items; the field is then refitted.
    SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, height);
    FitClosedHeight(closedHeight_);
}

void TComboBox::SetFlat(bool flat) {
    flat_ = flat;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TComboBox::DrawItem(const DRAWITEMSTRUCT& item) {
    const bool field = (item.itemState & ODS_COMBOBOXEDIT) != 0;
    // The closed field never takes the highlight colour.
    const bool selected = (item.itemState & ODS_SELECTED) != 0 && !field;
    Fill(item.hDC, item.rcItem, selected ? highlight_ : color_);
    // itemID -1 means no item, such as an empty selection, so only the background is filled.
    if (item.itemID == static_cast<UINT>(-1))
        return;
    const std::string text = Item(static_cast<int>(item.itemID));
    // A disabled control draws its text half way between the text and background colours.
    SetTextColor(item.hDC, IsWindowEnabled(Handle()) ? fontColor_ : Mix(fontColor_, color_, 50));
    SetBkMode(item.hDC, TRANSPARENT);
    RECT r = item.rcItem;
    r.left += 2;
    DrawTextA(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void TComboBox::PaintFlat() {
    ScopedPaint paint(Handle());
    HDC dc = paint.Dc();
    RECT client;
    GetClientRect(Handle(), &client);
    const COLORREF frame = Mix(color_, fontColor_, 35);
    Fill(dc, client, frame);
    RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    Fill(dc, inside, color_);

    RECT button{inside.right - kButtonWidth, inside.top, inside.right, inside.bottom};
    Fill(dc, button, Mix(color_, fontColor_, 12));
    RECT divider{button.left - 1, inside.top, button.left, inside.bottom};
    Fill(dc, divider, frame);
    // A small downward triangle, three rows tall.
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    for (int row = 0; row < 3; ++row) {
        // Each row is one pixel narrower on both sides, giving widths of 7, 5 and 3 centred on cx.
        RECT line{cx - 3 + row, cy + row, cx + 4 - row, cy + row + 1};
        Fill(dc, line, IsWindowEnabled(Handle()) ? fontColor_ : frame);
    }

    // The field's draw request is built by hand, so the flat field reuses DrawItem with the
    // current selection and the form's font.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.hwndItem = Handle();
    item.hDC = dc;
    item.itemID = static_cast<UINT>(ItemIndex());
    item.itemState = ODS_COMBOBOXEDIT;
    item.rcItem = RECT{inside.left + 1, inside.top + 1, divider.left - 1, inside.bottom - 1};
    ScopedSelectObject font(dc, Owner().Font());
    DrawItem(item);
}

bool TComboBox::OnParentMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        result = TRUE;
        return true;
    case WM_MEASUREITEM:
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = itemHeight_;
        result = TRUE;
        return true;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wParam), fontColor_);
        SetBkColor(reinterpret_cast<HDC>(wParam), color_);
        result = reinterpret_cast<LRESULT>(brush_.Get());
        return true;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE && OnChange)
            OnChange();
        // The field is owner-drawn, so it is repainted to show the new selection.
        if (HIWORD(wParam) == CBN_SELCHANGE || HIWORD(wParam) == CBN_CLOSEUP)
            InvalidateRect(Handle(), nullptr, FALSE);
        return false;
    default:
        return false;
    }
}

LRESULT CALLBACK TComboBox::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR self) {
    auto* combo = reinterpret_cast<TComboBox*>(self);
    return Guarded(hwnd, [&]() -> LRESULT {
        // The dropped list asks the combo box itself for its colours.
        if (msg == WM_CTLCOLORLISTBOX) {
            SetTextColor(reinterpret_cast<HDC>(wParam), combo->fontColor_);
            SetBkColor(reinterpret_cast<HDC>(wParam), combo->color_);
            return reinterpret_cast<LRESULT>(combo->brush_.Get());
        }
        if (combo->flat_) {
            switch (msg) {
            case WM_PAINT:
                combo->PaintFlat();
                return 0;
            // Erasing is skipped because PaintFlat fills the whole client area.
            case WM_ERASEBKGND:
                return 1;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
            // Default handling runs first, then a repaint, so the frame and arrow follow the new
            // state.
            case WM_ENABLE: {
                const LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
                InvalidateRect(hwnd, nullptr, FALSE);
                return r;
            }
            default:
                break;
            }
        }
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    });
}
