// Cutting windows to their skin's outline.
#include "UiTestSupport.h"

#include "ui/Form.h"
#include "ui/Shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The exact colour cut out of a skin. Body and backdrop differ from it and from each other, so a
// screen capture can tell which one shows.
const COLORREF kKey = RGB(255, 0, 255);
const COLORREF kBody = RGB(30, 60, 200);
const COLORREF kBackdrop = RGB(0, 220, 0);

// A skin drawn from rows of characters: '#' key colour, '.' body, 'n' a colour one step off
// the key (kept: only the exact colour is cut).
TPicture SkinOf(const std::vector<std::string>& rows) {
    // Width comes from the first row and height from the row count, so every row must be as long
    // as the first. Any character other than '#' or 'n' becomes body.
    return TPicture::FromPixels(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), [&](int x, int y) {
        const char c = rows[y][x];
        // RGB(255,1,255) differs from the key only in green by one, so it checks that matching is
        // exact.
        return c == '#' ? kKey : c == 'n' ? RGB(255, 1, 255) : kBody;
    });
}

struct SkinCase {
    const char* name;
    std::vector<std::string> rows;
};

const std::vector<SkinCase> kSkins = {
    {"key colour on the border and inside",
     {"############",
      "###......###",
      "##........##",
      "#....##....#",
      "#...#..#...#",
      "#....##....#",
      "#n........n#",
      "##........##",
      "###......###",
      "############"}},
    {"only the corner has the key colour",
     {"#.....",
      "......",
      "......"}},
    {"runs that touch both edges",
     {"#..#..",
      "..##..",
      "......",
      "#....#"}},
    {"everything cut",
     {"###",
      "###"}},
};

// Each pixel must be in the region exactly when its character is not '#'. The points one past the
// right and bottom edges must lie outside, which catches runs that overshoot.
TEST(SkinRegion, HoldsExactlyThePixelsThatAreNotTheKeyColour) {
    for (const SkinCase& c : kSkins) {
        SCOPED_TRACE(c.name);
        const TPicture skin = SkinOf(c.rows);
        GdiRegion region = SkinRegion(skin);
        for (int y = 0; y < skin.Height(); ++y)
            for (int x = 0; x < skin.Width(); ++x)
                EXPECT_EQ(PtInRegion(region.Get(), x, y) != FALSE, c.rows[y][x] != '#') << "pixel " << x << "," << y;
        EXPECT_FALSE(PtInRegion(region.Get(), skin.Width(), 0));
        EXPECT_FALSE(PtInRegion(region.Get(), 0, skin.Height()));
    }
}

TEST(SkinRegion, EqualsThePerPixelRegion) {
    for (const SkinCase& c : kSkins) {
        SCOPED_TRACE(c.name);
        const TPicture skin = SkinOf(c.rows);
        // The run-based region must match the one built pixel by pixel, including the all-cut skin
        // whose region is empty.
        GdiRegion runs = SkinRegion(skin);
        GdiRegion pixels = SkinRegionPerPixel(skin);
        EXPECT_TRUE(EqualRgn(runs.Get(), pixels.Get()));
    }
}

TEST(SkinRegion, EmptySkinIsRefused) {
    // A default picture has no pixels, and SkinRegion throws rather than returning a region.
    EXPECT_THROW(SkinRegion(TPicture()), std::invalid_argument);
}

// The shaped window over a coloured backdrop: its cut pixels show the backdrop, its body the skin.
TEST(ApplySkin, CutPixelsShowTheWindowBeneath) {
    // The backdrop at 100,100, sized 200x160, lies fully under the shaped window's 150..189 by
    // 150..179, so every cut pixel shows green.
    TForm backdrop("Backdrop", 200, 160);
    backdrop.SetBackgroundColor(kBackdrop);
    backdrop.MoveTo(100, 100);
    backdrop.Show();

    // 40x30: a 3-pixel key border, a cut 6x4 hole in the middle.
    const TPicture skin = TPicture::FromPixels(40, 30, [](int x, int y) {
        // The border is 3 pixels wide on each side: columns 0..2 and 37..39, rows 0..2 and 27..29.
        const bool border = x < 3 || y < 3 || x >= 37 || y >= 27;
        // The hole covers columns 17..22 and rows 13..16, a 6x4 block.
        const bool hole = x >= 17 && x < 23 && y >= 13 && y < 17;
        return border || hole ? kKey : kBody;
    });
    TForm shaped("Shaped", 40, 30);
    ApplySkin(shaped, skin);
    shaped.MoveTo(150, 150);
    shaped.Show();
    // Gives both windows time to paint before the screen is captured.
    Pump(300);

    // Captures exactly the shaped window's 40x30 screen area and saves it as a file for
    // inspection.
    const TPicture screen = CaptureScreen(RECT{150, 150, 190, 180});
    SaveBmp(screen, "shaped_window.bmp");
    struct Probe {
        int x, y;
        COLORREF expected;
        const char* what;
    };
    // Probes sit on each side of every edge: 2,15 is the last border column and 3,3 the first kept
    // pixel. 16,15 is just left of the hole, and 36,26 the last kept pixel before 37,27.
    const Probe probes[] = {
        {0, 0, kBackdrop, "corner"},      {2, 15, kBackdrop, "left border"}, {39, 29, kBackdrop, "far corner"},
        {20, 15, kBackdrop, "hole"},      {3, 3, kBody, "first kept"},       {16, 15, kBody, "beside the hole"},
        {36, 26, kBody, "last kept"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(screen.Pixel(p.x, p.y), p.expected) << p.what << " at " << p.x << "," << p.y;
    EXPECT_EQ(CountColor(screen, RECT{0, 0, 40, 30}, kKey), 0) << "the key colour must never show";

    // Clicks on cut pixels go to the window beneath.
    EXPECT_EQ(WindowFromPoint(POINT{150 + 20, 150 + 15}), backdrop.Handle());
    // Hit testing follows the shape: 1,1 is in the cut border and reaches the backdrop, while
    // 10,10 is body and hits the shaped window.
    EXPECT_EQ(WindowFromPoint(POINT{150 + 1, 150 + 1}), backdrop.Handle());
    EXPECT_EQ(WindowFromPoint(POINT{150 + 10, 150 + 10}), shaped.Handle());
}

}  // namespace
