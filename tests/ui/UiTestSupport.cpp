/*
 * Helpers for the window tests. Pump and PumpUntil run the application's message loop in 5 ms
 * rounds until a tick-count deadline. PointerTo moves the real cursor and then pumps, so windows
 * receive the move. CaptureScreen copies a screen rectangle through a memory DC into a TPicture,
 * and SaveBmp writes such a picture to disk. CountColor and CountWhere scan a rectangle of a
 * picture, pixel by pixel, for assertions.
 */
#include "UiTestSupport.h"

#include "ui/Application.h"

#include <fstream>
#include <stdexcept>
#include <vector>

void Pump(int milliseconds) {
    // The deadline is checked as a signed difference, so it survives GetTickCount wrapping. For
    // example, end = 10 after a wrap and now = 0xFFFFFFF0 gives end - now = 26, which is still
    // positive.
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    // Do-while, so even a zero or negative time dispatches one round of messages.
    do {
        TApplication::ProcessMessages();
        Sleep(5);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    // done() is tested before the deadline, so a condition that already holds returns true even
    // with no time left.
    while (!done()) {
        if (static_cast<LONG>(end - GetTickCount()) <= 0)
            return false;
        TApplication::ProcessMessages();
        Sleep(5);
    }
    return true;
}

void PointerTo(int x, int y) {
    SetCursorPos(x, y);
    // The pause lets the mouse-move messages that the new position causes reach the windows before
    // the caller looks.
    Pump(150);
}

TPicture CaptureScreen(const RECT& area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    ScopedGetDC screen(nullptr);
    MemoryDC memory(screen.Get());
    // The bitmap is compatible with the screen DC, so BitBlt copies without a format change.
    GdiBitmap bitmap(CreateCompatibleBitmap(screen.Get(), w, h));
    {
        // The inner scope puts the DC's previous bitmap back before FromBitmap reads this one.
        ScopedSelectObject select(memory.Get(), bitmap.Get());
        if (!BitBlt(memory.Get(), 0, 0, w, h, screen.Get(), area.left, area.top, SRCCOPY))
            throw std::runtime_error("Cannot read the screen");
    }
    return TPicture::FromBitmap(bitmap.Get());
}

void SaveBmp(const TPicture& picture, const std::string& path) {
    const int w = picture.Width(), h = picture.Height(), stride = picture.Stride();
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = w;
    info.biHeight = h;  // bottom-up, as most viewers expect
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(stride * h);
    // 0x4D42 is the two bytes "BM" as a little-endian WORD, the BMP file signature.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::ofstream out(path, std::ios::binary);
    if (!out)
        throw std::runtime_error("Cannot write " + path);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    // A positive biHeight means the file stores rows bottom-up, while the picture keeps its top
    // row first, so rows are written from h - 1 down to 0.
    for (int y = h - 1; y >= 0; --y)
        out.write(reinterpret_cast<const char*>(picture.Bits() + y * stride), stride);
}

int CountColor(const TPicture& picture, const RECT& area, COLORREF color) {
    int count = 0;
    // The rectangle is half-open: right and bottom are excluded, so RECT{10, 10, 103, 31} covers
    // 93 x 21 pixels.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += picture.Pixel(x, y) == color ? 1 : 0;
    return count;
}

int CountWhere(const TPicture& picture, const RECT& area, const std::function<bool(COLORREF)>& test) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += test(picture.Pixel(x, y)) ? 1 : 0;
    return count;
}
