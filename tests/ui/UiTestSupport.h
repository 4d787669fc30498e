#pragma once
// What the window tests share: running the message loop for a while, moving the real pointer
// and reading back what the screen shows.
#include "ui/Picture.h"

#include <windows.h>

#include <functional>
#include <string>

// Dispatches messages for the given time.
void Pump(int milliseconds);
// Dispatches messages until done() holds or the time is up; returns done().
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 2000);

// Puts the real pointer on a screen point and lets the windows see it.
void PointerTo(int x, int y);

// What the screen shows in the rectangle (screen coordinates).
TPicture CaptureScreen(const RECT& area);
// Writes a picture as a 24-bit BMP file, to look at what a test saw.
void SaveBmp(const TPicture& picture, const std::string& path);

// Counts the pixels of exactly this colour in a rectangle of the picture.
int CountColor(const TPicture& picture, const RECT& area, COLORREF color);
// Counts the pixels that pass the test.
int CountWhere(const TPicture& picture, const RECT& area, const std::function<bool(COLORREF)>& test);
