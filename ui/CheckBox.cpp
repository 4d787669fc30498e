/*
 * Wraps a native auto check box whose caption and check state live in the window itself, read and
 * set through its text and BM_ messages, while colours are kept in fields and a solid brush. The
 * parent passes its notifications to OnParentMessage, which answers colour requests from those
 * fields and turns a click notification into OnClick.
 */
#include "ui/CheckBox.h"

TCheckBox::TCheckBox(TForm& owner)
    : TWinControl(owner, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX), color_(GetSysColor(COLOR_BTNFACE)),
      fontColor_(GetSysColor(COLOR_BTNTEXT)), brush_(CreateSolidBrush(color_)) {}

void TCheckBox::SetCaption(const std::string& caption) { SetWindowTextA(Handle(), caption.c_str()); }

std::string TCheckBox::Caption() const {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(Handle())) + 1, '\0');
    // The buffer leaves room for the terminating null; resizing to the count GetWindowTextA
    // returns drops it, and gives an empty string if the call fails.
    text.resize(static_cast<size_t>(GetWindowTextA(Handle(), &text[0], static_cast<int>(text.size()))));
    return text;
}

bool TCheckBox::Checked() const { return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::SetColor(COLORREF color) {
    color_ = color;
    brush_ = GdiBrush(CreateSolidBrush(color));
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TCheckBox::SetFontColor(COLORREF color) {
    fontColor_ = color;
    InvalidateRect(Handle(), nullptr, TRUE);
}

bool TCheckBox::OnParentMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetTextColor(reinterpret_cast<HDC>(wParam), fontColor_);
        SetBkColor(reinterpret_cast<HDC>(wParam), color_);
        result = reinterpret_cast<LRESULT>(brush_.Get());
        return true;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && OnClick)
            OnClick();
        return false;
    default:
        return false;
    }
}
