#pragma once
// Windows cut to the outline of their skin: every pixel of the skin's key colour, the colour
// of its top-left pixel, is left out of the window.
#include "ui/Gdi.h"
#include "ui/Picture.h"

class TForm;

// The region of the skin's pixels that are not of the key colour, built from horizontal runs:
// one rectangle per run of kept pixels, handed to ExtCreateRegion in one go.
GdiRegion SkinRegion(const TPicture& skin);

// The same region made the slow way, one pixel read and one subtraction per key pixel. Kept
// as the measure of the fast one (tests and the region benchmark).
GdiRegion SkinRegionPerPixel(const TPicture& skin);

// Paints the form with the skin and gives it the skin's outline.
void ApplySkin(TForm& form, const TPicture& skin);
