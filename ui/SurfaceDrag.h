#pragma once
// Moving a borderless window by its surface: a press anywhere on the window's own surface
// starts a drag, the window follows the pointer, the release ends it. Feed it the form's own
// mouse events.
class TForm;

class SurfaceDrag {
public:
    explicit SurfaceDrag(TForm& form) : form_(form) {}

    // Positions are the client coordinates the form's mouse events carry.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp();
    bool Dragging() const { return dragging_; }

private:
    TForm& form_;
    bool dragging_ = false;
    int startX_ = 0;
    int startY_ = 0;
};
