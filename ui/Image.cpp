/*
 * Draws its picture at the control's corner, clipped.
 */
#include "ui/Image.h"

void TImage::SetPicture(const TPicture& picture) {
    picture_ = picture;
    Invalidate();
}

// The DC is in the form's client coordinates, hence Left and Top.
void TImage::Paint(HDC dc) { picture_.Draw(dc, Left(), Top(), Width(), Height()); }
