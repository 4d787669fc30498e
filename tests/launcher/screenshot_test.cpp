// What a player sees, read back from the screen. With TORVANE_SCREENSHOT_DIR set the pictures
// are also written there (launcher-main-run.bmp, launcher-main.bmp, launcher-settings.bmp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Gdi.h"
#include "update/run/RunReason.h"

namespace launcher_testing {
namespace {

TPicture CaptureWindow(const TForm& form) {
    UpdateWindow(form.Handle());
    // Wine hands what was painted to the X server from its message functions, after a while.
    for (int i = 0; i < 4; ++i) {
        Sleep(30);
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    RECT bounds;
    GetWindowRect(form.Handle(), &bounds);
    return CaptureScreen(bounds);
}

void Keep(const TPicture& picture, const char* name) {
    if (const char* folder = std::getenv("TORVANE_SCREENSHOT_DIR"))
        SaveBmp(picture, std::string(folder) + "\\" + name + ".bmp");
}

RECT Area(const TControl& control) { return control.BoundsRect(); }

RECT LeftPart(const TControl& control, int width) {
    RECT r = control.BoundsRect();
    r.right = r.left + width;
    return r;
}

RECT RightPart(const TControl& control, int width) {
    RECT r = control.BoundsRect();
    r.left = r.right - width;
    return r;
}

class Screenshots : public LauncherTest {
protected:
    SampleSite site;
};

// Bytes that bzip2 cannot shrink, so that the download takes many progress steps.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST_F(Screenshots, MainWindowDuringAndAfterARun) {
    site.Publish("system\\a.dat", Noise(300000, 1));
    site.Publish("system\\b.dat", Noise(600000, 2));
    site.Publish("system\\c.dat", Noise(300000, 3));
    site.PublishList(1, {"system\\a.dat", "system\\b.dat", "system\\c.dat"}, {});
    // Downloads run ahead of the window's steps; the second file's is held halfway until its
    // step shows, so the picture is taken mid-download whatever the speed of the loopback.
    site.PauseHalfway("system\\b.dat");
    Start(site.BaseUrl());

    // Halfway through the second file's download.
    TPicture during;
    int fileBarWidth = 0;
    fMain->AfterFileProgress = [&] {
        const TGauge& gauge = fMain->Gauge1;
        if (during.Empty() && fMain->Label3.Caption() == "Downloading system\\b.dat" &&
            gauge.Progress() * 3 > gauge.MaxValue() && gauge.Progress() * 3 < gauge.MaxValue() * 2) {
            during = CaptureWindow(*fMain);
            fileBarWidth = gauge.BarWidth();
            site.Resume();
        }
    };
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    Pump(200);
    const TPicture after = CaptureWindow(*fMain);
    ASSERT_FALSE(during.Empty()) << "no progress step halfway through the download";
    Keep(during, "launcher-main-run");
    Keep(after, "launcher-main");

    const COLORREF fileBar = RGB(0x3E, 0x5B, 0x96), totalBar = RGB(0x8E, 0x41, 0x49), black = RGB(0, 0, 0);
    // Mid-run: the file gauge as far as the download, one of the three files behind the total.
    EXPECT_GT(fileBarWidth, 430 / 3 - 1);
    EXPECT_LT(fileBarWidth, 430 * 2 / 3 + 1);
    EXPECT_EQ(CountColor(during, Area(fMain->Gauge1), fileBar), fileBarWidth * 5);
    EXPECT_EQ(CountColor(during, Area(fMain->Gauge1), black), (430 - fileBarWidth) * 5);
    EXPECT_EQ(CountColor(during, LeftPart(fMain->Gauge2, 200), totalBar), 200 * 5);
    EXPECT_EQ(CountColor(during, RightPart(fMain->Gauge2, 200), black), 200 * 5);
    // START and Full Check are hidden: the skin shows where they were.
    for (const TControl* hidden : {static_cast<const TControl*>(&fMain->ImgBtn1), static_cast<const TControl*>(&fMain->ImgBtn2)}) {
        const RECT area = Area(*hidden);
        int differs = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                differs += during.Pixel(x, y) != after.Pixel(x, y) ? 1 : 0;
        EXPECT_GT(differs, hidden->Width() * hidden->Height() / 4) << "a hidden button still showed";
    }
    // After the run both gauges are empty again.
    EXPECT_EQ(CountColor(after, Area(fMain->Gauge1), black), 430 * 5);
    EXPECT_EQ(CountColor(after, Area(fMain->Gauge2), black), 430 * 5);
}

// Whether a screen pixel is of the colour a label draws its letters in (smoothing blends the
// letters' edges with the skin).
bool NearColor(COLORREF pixel, COLORREF color) {
    return std::abs(GetRValue(pixel) - GetRValue(color)) + std::abs(GetGValue(pixel) - GetGValue(color)) +
               std::abs(GetBValue(pixel) - GetBValue(color)) <
           60;
}

// The first and last column of area in which a pixel of the colour shows; {-1, -1} for none.
std::pair<int, int> ColumnsOf(const TPicture& picture, const RECT& area, COLORREF color) {
    std::pair<int, int> columns{-1, -1};
    for (int x = area.left; x < area.right; ++x)
        for (int y = area.top; y < area.bottom; ++y)
            if (NearColor(picture.Pixel(x, y), color)) {
                if (columns.first < 0)
                    columns.first = x;
                columns.second = x;
                break;
            }
    return columns;
}

TEST_F(Screenshots, MainWindowAfterAFailedRun) {
    // Another program in its place on the server: no host has the listed one.
    site.PublishSwapped("system\\l2.exe", "the game program", "another program");
    site.PublishList(1, {"system\\l2.exe"}, {});
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    ASSERT_EQ(fMain->Label3.Caption(), "Update Failed");
    ASSERT_EQ(fMain->Label4.Caption(), "system/l2.exe failed on every server: see torvane.log");
    Pump(200);
    const TPicture shot = CaptureWindow(*fMain);
    Keep(shot, "launcher-main-failed");

    // Both lines are on the screen, the reason whole: its letters keep clear of the ends of its
    // line, which a cut-off text would reach.
    EXPECT_GT(CountWhere(shot, Area(fMain->Label3), [&](COLORREF c) { return NearColor(c, fMain->Label3.FontColor()); }),
              40);
    const RECT reason = Area(fMain->Label4);
    EXPECT_GT(CountWhere(shot, reason, [&](COLORREF c) { return NearColor(c, fMain->Label4.FontColor()); }), 150);
    const std::pair<int, int> columns = ColumnsOf(shot, reason, fMain->Label4.FontColor());
    EXPECT_GT(columns.first, reason.left + 20);
    EXPECT_LT(columns.second, reason.right - 20);
    // It stays off the gauges and the status box's edge below it.
    const RECT below = {reason.left, reason.bottom, reason.right, reason.bottom + 1};
    EXPECT_EQ(CountWhere(shot, below, [&](COLORREF c) { return NearColor(c, fMain->Label4.FontColor()); }), 0);
    EXPECT_EQ(CountWhere(shot, Area(fMain->Gauge2), [&](COLORREF c) { return NearColor(c, fMain->Label4.FontColor()); }),
              0);
}

// The width a text takes in a font on the form.
SIZE TextSize(const TForm& form, HFONT font, const std::string& text) {
    ScopedGetDC dc(form.Handle());
    ScopedSelectObject selected(dc.Get(), font);
    SIZE size{};
    GetTextExtentPoint32A(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// Every label's words fit its rectangle in the font the system gives the forms, whichever face
// it substitutes: the longest reason the line under the gauges can show included.
TEST_F(Screenshots, EveryCaptionFitsItsLabel) {
    Start(testing_support::RefusedBaseUrl() + "updater/c4/rus/");
    ASSERT_TRUE(WaitForRun(1));
    const std::string longest =
        ShortReason({FailureKind::FileFailed, "textures\\environment\\northern_isle_cliffs.utx"}) + ": see torvane.log";
    struct Shown { const char* name; const TForm& form; const TLabel& label; std::string caption; };
    const Shown shown[] = {
        {"File Download", *fMain, fMain->Label1, fMain->Label1.Caption()},
        {"Total Progress", *fMain, fMain->Label2, fMain->Label2.Caption()},
        {"the status", *fMain, fMain->Label3, "Launcher updated, the game files are up to date"},
        {"the longest reason", *fMain, fMain->Label4, longest},
        {"Updater settings", *form1, form1->Label6, form1->Label6.Caption()},
        {"Game settings", *form1, form1->Label5, form1->Label5.Caption()},
        {"Resolution", *form1, form1->Label1, form1->Label1.Caption()},
        {"Color quality", *form1, form1->Label2, form1->Label2.Caption()},
        {"Refresh rate", *form1, form1->Label3, form1->Label3.Caption()},
        {"Loot", *form1, form1->Label4, form1->Label4.Caption()},
        {"no option file", *form1, form1->Label7, "system\\option.ini not found"},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name);
        const SIZE size = TextSize(s.form, s.label.Bold() ? s.form.BoldFont() : s.form.Font(), s.caption);
        EXPECT_LE(size.cx, s.label.Width()) << s.caption;
        EXPECT_LE(size.cy, s.label.Height()) << s.caption;
    }
}

TEST_F(Screenshots, SettingsDialog) {
    game.Write("system\\option.ini",
               "[Video]\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\nColorBits=32\r\nRefreshRate=60\r\n"
               "IsKeepMinFrameRate=true\r\nStartupFullScreen=false\r\n[Game]\r\nPartyLooting=0\r\n");
    Start(testing_support::RefusedBaseUrl() + "updater/c4/rus/");
    ASSERT_TRUE(WaitForRun(1));
    Click(*fMain, fMain->ImgBtn5);
    ASSERT_TRUE(PumpUntil([&] { return form1->Visible(); }, 5000));
    Pump(300);
    const TPicture dialog = CaptureWindow(*form1);
    Keep(dialog, "launcher-settings");

    // The lists and check boxes in their colours.
    const RECT list = {form1->ComboBox3.Left() + 2, form1->ComboBox3.Top() + 2, form1->ComboBox3.Left() + 60,
                       form1->ComboBox3.Top() + 18};
    EXPECT_GT(CountColor(dialog, list, RGB(0x2F, 0x3C, 0x53)), 58 * 16 / 2);
    const RECT box = {form1->CheckBox3.Left(), form1->CheckBox3.Top(), form1->CheckBox3.Left() + 169,
                      form1->CheckBox3.Top() + 17};
    EXPECT_GT(CountColor(dialog, box, RGB(0x22, 0x35, 0x53)), 169 * 17 / 3);
    // The whole main window behind it is still there (captured over it).
    const TPicture whole = CaptureWindow(*fMain);
    Keep(whole, "launcher-main-settings");
}

}  // namespace
}  // namespace launcher_testing
