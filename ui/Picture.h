#pragma once
// A 24-bit picture for images, buttons and skins. The pixels never change once made, so copies
// share them: assigning a picture to a control is cheap, like showing another frame.
#include "ui/Gdi.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TPicture {
public:
    TPicture() = default;  // empty: draws nothing

    // A BITMAP resource of the given module (the program itself when none).
    static TPicture FromResource(const std::string& name, HINSTANCE module = nullptr);
    static TPicture FromFile(const std::string& path);
    // Any bitmap: its pixels are copied, the handle stays the caller's.
    static TPicture FromBitmap(HBITMAP bitmap);
    // Pixels computed one by one (small pictures made in code).
    static TPicture FromPixels(int width, int height, const std::function<COLORREF(int x, int y)>& pixel);

    bool Empty() const { return !image_; }
    int Width() const;
    int Height() const;
    // The 24-bit top-down DIB section behind the picture; select it only into a DC for reading.
    HBITMAP Handle() const;
    // Rows of BGR triplets, top row first, each row Stride() bytes.
    const uint8_t* Bits() const;
    int Stride() const;
    COLORREF Pixel(int x, int y) const;

    // Copies the picture to dc with its top-left corner at (x, y), clipped to width x height.
    void Draw(HDC dc, int x, int y, int width, int height) const;

    // True when both show the very same pixels (one was copied from the other).
    bool SameImage(const TPicture& other) const { return image_ == other.image_; }

private:
    struct Image;
    static TPicture Adopt(HBITMAP source, const std::string& what);
    std::shared_ptr<const Image> image_;
};
