// What a player sees, read back from the screen. With TORVANE_SCREENSHOT_DIR set the pictures
// are also written there (launcher-main-run.bmp, launcher-main.bmp, launcher-settings.bmp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"
#include "tests/ui/UiTestSupport.h"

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
