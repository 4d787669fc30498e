#pragma once
// A plain child window without bevel that holds other windows (the news browser) and clips
// them to its rectangle.
#include "ui/WinControl.h"

class TPanel : public TWinControl {
public:
    explicit TPanel(TForm& owner);

    void SetColor(COLORREF color);
    COLORREF Color() const { return color_; }

private:
    static LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static const char* ClassName();

    COLORREF color_;
    GdiBrush brush_;
};
