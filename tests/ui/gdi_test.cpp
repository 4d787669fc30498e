/*
 * Checks the GDI wrappers. ScopedSelectObject puts back whatever the DC held before, even when
 * nested. The GdiObject owners delete their handle at scope exit unless it has been moved or
 * released. TPicture keeps pixels top row first, shares its image between copies and names a
 * missing resource in its error. GetObjectType returning 0 is how these tests tell that a handle
 * has been deleted.
 */
#include "ui/Gdi.h"
#include "ui/Picture.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The screen DC is released on return, while the 4 x 4 bitmap lives on in the returned owner.
GdiBitmap SmallBitmap() {
    ScopedGetDC screen(nullptr);
    return GdiBitmap(CreateCompatibleBitmap(screen.Get(), 4, 4));
}

}  // namespace

TEST(ScopedSelectObject, PutsBackWhatItReplaced) {
    MemoryDC dc;
    GdiBitmap first = SmallBitmap(), second = SmallBitmap();
    ScopedSelectObject outer(dc.Get(), first.Get());
    ASSERT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), first.Get());
    {
        ScopedSelectObject inner(dc.Get(), second.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), second.Get());
    }
    // Leaving the inner scope restores the first bitmap, not the DC's original one.
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), first.Get());
}

TEST(ScopedSelectObject, RestoresTheFontOfADc) {
    MemoryDC dc;
    // The font a fresh memory DC starts with must come back after the scope.
    HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_FONT);
    GdiFont font(CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif"));
    {
        ScopedSelectObject select(dc.Get(), font.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), font.Get());
    }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), original);
}

TEST(GdiObject, DeletesItsObject) {
    HRGN raw = CreateRectRgn(0, 0, 5, 5);
    {
        GdiRegion region(raw);
        EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_REGION));
    }
    EXPECT_EQ(GetObjectType(raw), 0u);
}

TEST(GdiObject, MoveHandsTheObjectOn) {
    HRGN raw = CreateRectRgn(0, 0, 5, 5);
    GdiRegion target;
    {
        GdiRegion source(raw);
        target = std::move(source);
        // After the move the source holds nothing, so its destructor deletes nothing and the
        // region survives under target.
        EXPECT_FALSE(source);
    }
    EXPECT_EQ(target.Get(), raw);
    EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_REGION));
    // Reset deletes the object at once, without waiting for target's destructor.
    target.Reset();
    EXPECT_EQ(GetObjectType(raw), 0u);
}

TEST(GdiObject, ReleaseGivesOwnershipAway) {
    GdiRegion region(CreateRectRgn(0, 0, 5, 5));
    // After Release the caller owns the handle and must call DeleteObject itself, as the last line
    // does.
    HRGN raw = region.Release();
    EXPECT_FALSE(region);
    EXPECT_EQ(GetObjectType(raw), static_cast<DWORD>(OBJ_REGION));
    DeleteObject(raw);
}

TEST(TPicture, KeepsPixelsTopRowFirst) {
    TPicture picture = TPicture::FromPixels(3, 2, [](int x, int y) { return RGB(x * 10, y * 20, 7); });
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(picture.Pixel(0, 0), RGB(0, 0, 7));
    // Pixel (2,1) is RGB(2 * 10, 1 * 20, 7) = RGB(20, 20, 7).
    EXPECT_EQ(picture.Pixel(2, 1), RGB(20, 20, 7));
    // The GDI view of the same bitmap agrees.
    MemoryDC dc;
    ScopedSelectObject select(dc.Get(), picture.Handle());
    // GetPixel through a DC reads the same pixel, so row 1 is the second row from the top in both
    // views.
    EXPECT_EQ(GetPixel(dc.Get(), 2, 1), RGB(20, 20, 7));
}

TEST(TPicture, CopiesShareTheImage) {
    TPicture a = TPicture::FromPixels(2, 2, [](int, int) { return RGB(1, 2, 3); });
    TPicture b = a;
    EXPECT_TRUE(b.SameImage(a));
    // FromBitmap on the same handle makes a separate image with equal pixels rather than sharing.
    EXPECT_FALSE(TPicture::FromBitmap(a.Handle()).SameImage(a));
    EXPECT_EQ(TPicture::FromBitmap(a.Handle()).Pixel(1, 1), RGB(1, 2, 3));
}

TEST(TPicture, MissingResourceNamesIt) {
    try {
        TPicture::FromResource("NO_SUCH_BITMAP");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bitmap resource not found: NO_SUCH_BITMAP");
    }
}
