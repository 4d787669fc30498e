/*
 * Builds pictures from resources, files, bitmap handles or a pixel function, always into a 24-bit
 * top-down DIB section owned by a shared Image. Since every picture has this one layout, Bits,
 * Stride and Pixel read the memory directly and Draw copies from it with BitBlt. An empty picture
 * has no Image: its sizes are 0, its handle and bits are null and drawing it does nothing.
 */
#include "ui/Picture.h"

#include <algorithm>
#include <stdexcept>

struct TPicture::Image {
    GdiBitmap bitmap;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Points into the DIB section's memory and lives exactly as long as the bitmap.
    const uint8_t* bits = nullptr;
};

namespace {

// Rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
int StrideOf(int width) { return (width * 3 + 3) & ~3; }

// A 24-bit top-down DIB section; bits receives its pixel memory.
GdiBitmap NewDibSection(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row y starts at y times the stride.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    GdiBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
    if (!bitmap)
        throw std::runtime_error("Cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                                 " bitmap");
    return bitmap;
}

}  // namespace

TPicture TPicture::Adopt(HBITMAP source, const std::string& what) {
    BITMAP info{};
    // Rejects null handles, non-bitmaps and empty sizes before anything is allocated.
    if (!source || !GetObject(source, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        throw std::runtime_error("Not a usable bitmap: " + what);
    auto image = std::make_shared<Image>();
    image->width = info.bmWidth;
    image->height = info.bmHeight;
    image->stride = StrideOf(info.bmWidth);
    void* bits = nullptr;
    image->bitmap = NewDibSection(image->width, image->height, &bits);
    image->bits = static_cast<const uint8_t*>(bits);
    {
        // The source is copied into a new DIB section, so the caller keeps ownership of the source
        // handle.
        MemoryDC from, to;
        ScopedSelectObject selectFrom(from.Get(), source);
        ScopedSelectObject selectTo(to.Get(), image->bitmap.Get());
        BitBlt(to.Get(), 0, 0, image->width, image->height, from.Get(), 0, 0, SRCCOPY);
    }
    // Waits until the copy has reached the pixel memory before bits are read through it.
    GdiFlush();
    TPicture picture;
    picture.image_ = std::move(image);
    return picture;
}

TPicture TPicture::FromResource(const std::string& name, HINSTANCE module) {
    if (!module)
        module = GetModuleHandleA(nullptr);
    GdiBitmap loaded(static_cast<HBITMAP>(LoadImageA(module, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!loaded)
        throw std::runtime_error("Bitmap resource not found: " + name);
    // Adopt copies the loaded bitmap, which is then deleted as this function returns.
    return Adopt(loaded.Get(), "resource " + name);
}

TPicture TPicture::FromFile(const std::string& path) {
    GdiBitmap loaded(static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    if (!loaded)
        throw std::runtime_error("Cannot load bitmap file: " + path);
    return Adopt(loaded.Get(), path);
}

TPicture TPicture::FromBitmap(HBITMAP bitmap) { return Adopt(bitmap, "bitmap handle"); }

TPicture TPicture::FromPixels(int width, int height, const std::function<COLORREF(int x, int y)>& pixel) {
    // Checked here because NewDibSection accepts any size.
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Picture size must be positive: " + std::to_string(width) + "x" +
                                    std::to_string(height));
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->stride = StrideOf(width);
    void* bits = nullptr;
    image->bitmap = NewDibSection(width, height, &bits);
    auto* rows = static_cast<uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y);
            uint8_t* p = rows + y * image->stride + x * 3;
            // The DIB stores each pixel as blue, green, red, the reverse of COLORREF's order.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    }
    image->bits = rows;
    TPicture picture;
    picture.image_ = std::move(image);
    return picture;
}

int TPicture::Width() const { return image_ ? image_->width : 0; }
int TPicture::Height() const { return image_ ? image_->height : 0; }
HBITMAP TPicture::Handle() const { return image_ ? image_->bitmap.Get() : nullptr; }
const uint8_t* TPicture::Bits() const { return image_ ? image_->bits : nullptr; }
int TPicture::Stride() const { return image_ ? image_->stride : 0; }

COLORREF TPicture::Pixel(int x, int y) const {
    // Also throws for an empty picture, which has no pixels at all.
    if (!image_ || x < 0 || y < 0 || x >= image_->width || y >= image_->height)
        throw std::out_of_range("Pixel outside the picture: " + std::to_string(x) + "," + std::to_string(y));
    const uint8_t* p = image_->bits + y * image_->stride + x * 3;
    return RGB(p[2], p[1], p[0]);
}

void TPicture::Draw(HDC dc, int x, int y, int width, int height) const {
    if (!image_)
        return;
    MemoryDC source(dc);
    ScopedSelectObject select(source.Get(), image_->bitmap.Get());
    // Copies no more than the picture holds; the rest of the requested rectangle is left as it
    // was.
    BitBlt(dc, x, y, std::min(width, image_->width), std::min(height, image_->height), source.Get(), 0, 0, SRCCOPY);
}
