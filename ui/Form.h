#pragma once
// A borderless popup window with a fixed client size, its windowless controls and the mouse
// routing between them. Derive a form from it, make the controls members (their order is the
// creation order), set the handlers in the constructor; TApplication::CreateForm runs OnCreate.
#include "ui/Events.h"
#include "ui/Gdi.h"

#include <windows.h>

#include <string>
#include <vector>

class TControl;
class TPicture;

enum class TPosition {
    Designed,       // stays where MoveTo put it
    DesktopCenter,  // centred on the desktop each time it is shown
    OverForm,       // centred over another form each time it is shown
};

class TForm {
public:
    TForm(const std::string& caption, int clientWidth, int clientHeight);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND Handle() const { return hwnd_; }
    int ClientWidth() const { return width_; }
    int ClientHeight() const { return height_; }

    // Where the form appears when shown; over is the form to centre on for OverForm.
    void SetPosition(TPosition position, const TForm* over = nullptr);
    void MoveTo(int left, int top);
    int Left() const;
    int Top() const;

    void Show();
    void Hide();
    bool Visible() const;
    // Runs OnClose and hides the form; closing the main form ends the message loop.
    void Close();
    void SetEnabled(bool enabled);
    bool Enabled() const;

    // "MS Sans Serif" 8 pt, and its bold cut, for the form's labels and controls.
    HFONT Font() const { return font_.Get(); }
    HFONT BoldFont() const { return boldFont_.Get(); }

    // The client area is painted with this picture, tiled from the top-left corner.
    void SetBackground(const TPicture& picture);
    void SetBackgroundColor(COLORREF color);
    // The window takes the region (SetWindowRgn, redrawing); the system owns it from then on.
    void SetShape(GdiRegion region);

    TNotifyEvent OnCreate;
    TNotifyEvent OnClose;
    // The form's own mouse events: only where no visible control covers the form (or while the
    // form holds the mouse after a left press on its surface). Positions are client coordinates.
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // Runs OnCreate; TApplication calls it once the whole form is built.
    void DoCreate();
    // Set by TApplication for the main form.
    void SetQuitOnClose(bool quit) { quitOnClose_ = quit; }

    // The visible control under a client point, topmost first; disabled ones are skipped
    // unless allowDisabled. nullptr when none.
    TControl* ControlAt(POINT point, bool allowDisabled) const;
    const std::vector<TControl*>& Controls() const { return controls_; }

    // For the controls.
    void AddControl(TControl* control);
    void RemoveControl(TControl* control);
    void ControlChanged(TControl* control);
    void InvalidateArea(const RECT& area);
    void CaptureMouse(TControl* control);
    int NextChildId() { return ++childIds_; }

protected:
    // The form's message handler; a derived form may answer more messages and call this one.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void PaintClient();
    void RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam);
    void FormMouse(UINT msg, POINT point);
    void SetHovered(TControl* control);
    void RecheckHover();
    void PlaceOnShow();

    HWND hwnd_ = nullptr;
    int width_;
    int height_;
    GdiFont font_;
    GdiFont boldFont_;
    GdiBrush background_;
    TPosition position_ = TPosition::Designed;
    const TForm* centreOver_ = nullptr;
    bool quitOnClose_ = false;

    std::vector<TControl*> controls_;
    TControl* hovered_ = nullptr;   // the control that last got CM_MOUSEENTER
    TControl* captured_ = nullptr;  // the control that holds the mouse after a left press
    bool formCaptured_ = false;     // the form holds the mouse after a left press on its surface
    bool pointerInside_ = false;
    POINT lastPointer_{};
    bool trackingLeave_ = false;
    int childIds_ = 100;
};
