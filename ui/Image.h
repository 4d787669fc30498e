#pragma once
// Shows one picture at its top-left corner, clipped to the control.
#include "ui/Control.h"
#include "ui/Picture.h"

class TImage : public TControl {
public:
    explicit TImage(TForm& owner) : TControl(owner) {}

    const TPicture& Picture() const { return picture_; }
    void SetPicture(const TPicture& picture);

    void Paint(HDC dc) override;

private:
    TPicture picture_;
};
