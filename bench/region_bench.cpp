// Building the window region of the real 800x599 main skin: one subtraction per key pixel
// against one rectangle per run of kept pixels. Usage: bench_region SKIN.bmp
#include "ui/Shape.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The best of several runs: the least disturbed by whatever else the machine does.
template <class Build>
double Best(int runs, Build&& build) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        GdiRegion region = build();
        QueryPerformanceCounter(&end);
        times.push_back(Seconds(start, end));
    }
    return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_region SKIN.bmp\n");
        return 2;
    }
    try {
        const TPicture skin = TPicture::FromFile(argv[1]);
        int cut = 0;
        for (int y = 0; y < skin.Height(); ++y)
            for (int x = 0; x < skin.Width(); ++x)
                cut += skin.Pixel(x, y) == skin.Pixel(0, 0) ? 1 : 0;
        GdiRegion pixels = SkinRegionPerPixel(skin);
        GdiRegion runs = SkinRegion(skin);
        if (!EqualRgn(pixels.Get(), runs.Get())) {
            std::fprintf(stderr, "bench_region: the two regions differ\n");
            return 1;
        }
        const double perPixel = Best(3, [&] { return SkinRegionPerPixel(skin); });
        const double byRuns = Best(20, [&] { return SkinRegion(skin); });
        std::printf("skin %dx%d, %d key pixels cut\n", skin.Width(), skin.Height(), cut);
        std::printf("per pixel (GetPixel + CombineRgn per key pixel): %.3f ms\n", perPixel * 1000);
        std::printf("runs (one rectangle per run, ExtCreateRegion): %.3f ms\n", byRuns * 1000);
        std::printf("ratio %.4f\n", byRuns / perPixel);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_region: %s\n", e.what());
        return 1;
    }
}
