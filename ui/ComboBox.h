#pragma once
// A drop-down list (no typing) in the form's colours: the field and the items are drawn by
// the control itself; flat replaces the sunken border and the push button with a thin frame.
#include "ui/Events.h"
#include "ui/WinControl.h"

#include <string>
#include <vector>

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TForm& owner);
    ~TComboBox() override;

    // Height is the closed height; the list drops below it.
    void SetBounds(int left, int top, int width, int height) override;

    void SetItems(const std::vector<std::string>& items);
    void AddItem(const std::string& item);
    int ItemCount() const;
    std::string Item(int index) const;
    // -1 when nothing is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const;

    void SetColor(COLORREF color);
    COLORREF Color() const { return color_; }
    void SetFontColor(COLORREF color);
    COLORREF FontColor() const { return fontColor_; }
    void SetHighlightColor(COLORREF color);
    // Height of each item of the dropped list.
    void SetItemHeight(int height);
    int ItemHeight() const { return itemHeight_; }
    void SetFlat(bool flat);
    bool Flat() const { return flat_; }

    // The user picked another item.
    TNotifyEvent OnChange;

protected:
    bool OnParentMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    void DrawItem(const DRAWITEMSTRUCT& item);
    void PaintFlat();
    void FitClosedHeight(int height);

    COLORREF color_;
    COLORREF fontColor_;
    COLORREF highlight_;
    GdiBrush brush_;
    int itemHeight_ = 13;
    int closedHeight_ = 21;
    bool flat_ = false;
};
