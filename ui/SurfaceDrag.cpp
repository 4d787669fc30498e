#include "ui/SurfaceDrag.h"

#include "ui/Form.h"

void SurfaceDrag::MouseDown(int x, int y) {
    dragging_ = true;
    startX_ = x;
    startY_ = y;
}

// The pointer stays on the same client point while the window follows it.
void SurfaceDrag::MouseMove(int x, int y) {
    if (dragging_)
        form_.MoveTo(form_.Left() + x - startX_, form_.Top() + y - startY_);
}

void SurfaceDrag::MouseUp() { dragging_ = false; }
