/*
 * Turns a skin picture into a window region and applies it to a form. SkinRegion reads the
 * picture's rows directly, collects one rectangle per horizontal run of non-key pixels and builds
 * the region from them in one call. SkinRegionPerPixel starts from the full rectangle and
 * subtracts each key pixel, reading pixels through a memory DC. Both take the key colour from the
 * top-left pixel and refuse an empty picture with invalid_argument.
 */
#include "ui/Shape.h"

#include "ui/Form.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

void RequireSkin(const TPicture& skin) {
    if (skin.Empty())
        throw std::invalid_argument("A window shape needs a skin picture");
}

}  // namespace

GdiRegion SkinRegion(const TPicture& skin) {
    RequireSkin(skin);
    const int width = skin.Width(), height = skin.Height();
    const uint8_t* bits = skin.Bits();
    // The key is the top-left pixel's three BGR bytes, so that pixel itself always ends up outside
    // the region.
    const uint8_t key[3] = {bits[0], bits[1], bits[2]};
    auto isKey = [&](const uint8_t* p) { return p[0] == key[0] && p[1] == key[1] && p[2] == key[2]; };

    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        // Rows are Stride bytes apart, which may be more than width * 3, so each row start is
        // computed from the stride and not from the width.
        const uint8_t* row = bits + static_cast<size_t>(y) * skin.Stride();
        int x = 0;
        // Alternately skips key pixels and takes non-key ones. Example: the row key, A, A, key, B
        // yields the runs [1,3) and [4,5). A row of key pixels only adds nothing because x never
        // passes start.
        while (x < width) {
            while (x < width && isKey(row + x * 3))
                ++x;
            const int start = x;
            while (x < width && !isKey(row + x * 3))
                ++x;
            if (x > start)
                runs.push_back(RECT{start, y, x, y + 1});
        }
    }

    // RGNDATA: a header, then the rectangles, sorted top to bottom and left to right.
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(runs.size());
    header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, width, height};
    // A skin made only of the key colour leaves runs empty: the region is then built from the
    // header alone, with a count of zero.
    if (!runs.empty())
        std::memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
    GdiRegion region(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data())));
    if (!region)
        throw std::runtime_error("Cannot build the window region of a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " skin");
    return region;
}

GdiRegion SkinRegionPerPixel(const TPicture& skin) {
    RequireSkin(skin);
    // The skin's bitmap is selected into the memory DC only for the GetPixel reads below.
    MemoryDC canvas;
    ScopedSelectObject select(canvas.Get(), skin.Handle());
    const COLORREF key = GetPixel(canvas.Get(), 0, 0);
    GdiRegion region(CreateRectRgn(0, 0, skin.Width(), skin.Height()));
    // Each key pixel costs one 1x1 region and one RGN_DIFF against the growing region.
    for (int x = 0; x < skin.Width(); ++x) {
        for (int y = 0; y < skin.Height(); ++y) {
            if (GetPixel(canvas.Get(), x, y) == key) {
                GdiRegion pixel(CreateRectRgn(x, y, x + 1, y + 1));
                CombineRgn(region.Get(), region.Get(), pixel.Get(), RGN_DIFF);
            }
        }
    }
    return region;
}

// The background is set before the shape, and the shape comes from the fast SkinRegion.
void ApplySkin(TForm& form, const TPicture& skin) {
    form.SetBackground(skin);
    form.SetShape(SkinRegion(skin));
}
