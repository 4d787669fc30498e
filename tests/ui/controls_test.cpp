// The controls as a person sees them: drawn on a form on the screen and read back.
#include "UiTestSupport.h"

#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Form.h"
#include "ui/Gauge.h"
#include "ui/Guarded.h"
#include "ui/Image.h"
#include "ui/ImgBtn.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/SpeedButton.h"
#include "ui/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Any pixel that no control covers reads back in this form colour.
const COLORREF kFormColor = RGB(20, 24, 32);
const COLORREF kListBack = RGB(0x2F, 0x3C, 0x53), kListText = RGB(0xCA, 0xCA, 0xCA);
const COLORREF kCheckBack = RGB(0x22, 0x35, 0x53);

class OnScreen : public ::testing::Test {
protected:
    // The form is borderless, 240 x 160, at screen point 200,200. Shot captures exactly that
    // rectangle, so picture coordinates equal form client coordinates.
    OnScreen() : form("OnScreen", 240, 160) {
        form.SetBackgroundColor(kFormColor);
        form.MoveTo(200, 200);
    }

    // Shows the form, waits 300 ms for painting and writes the capture to the named BMP in the
    // working directory, to look at after a failure.
    TPicture Shot(const char* file) {
        form.Show();
        Pump(300);
        TPicture shot = CaptureScreen(RECT{200, 200, 440, 360});
        SaveBmp(shot, file);
        return shot;
    }

    TForm form;
};

TEST_F(OnScreen, DropDownListsAndCheckBoxShowTheirColours) {
    TComboBox flat(form), raised(form);
    TCheckBox check(form);
    // Both lists get the same items and colours; only the flat style differs between them.
    for (TComboBox* list : {&flat, &raised}) {
        list->SetItems({"640x480", "800x600", "1024x768"});
        list->SetColor(kListBack);
        list->SetFontColor(kListText);
        list->SetItemHeight(13);
        // Index 1 selects "800x600", which Text() must report.
        list->SetItemIndex(1);
    }
    flat.SetFlat(true);
    flat.SetBounds(10, 10, 93, 21);
    raised.SetBounds(120, 10, 93, 21);
    check.SetBounds(10, 50, 169, 17);
    check.SetCaption("Create Backup before update");
    check.SetColor(kCheckBack);
    check.SetFontColor(kListText);
    check.SetChecked(true);

    // The height stays 21 after the item height is set to 13.
    EXPECT_EQ(flat.Height(), 21);
    EXPECT_EQ(raised.Height(), 21);
    EXPECT_EQ(flat.Text(), "800x600");
    EXPECT_TRUE(check.Checked());

    const TPicture shot = Shot("lists_and_check.bmp");
    // The field of each list: mostly its background, with its text in the text colour.
    for (RECT field : {RECT{12, 12, 88, 29}, RECT{123, 13, 195, 28}}) {
        // For the first field, 76 x 17 = 1292 pixels, so more than 646 must be the list
        // background.
        const int area = (field.right - field.left) * (field.bottom - field.top);
        EXPECT_GT(CountColor(shot, field, kListBack), area / 2) << "field at " << field.left;
        EXPECT_GT(CountColor(shot, field, kListText), 15) << "text at " << field.left;
    }
    // The flat list has a thin frame and no system grey push button.
    EXPECT_EQ(CountColor(shot, RECT{10, 10, 103, 31}, GetSysColor(COLOR_BTNFACE)), 0);
    EXPECT_EQ(CountColor(shot, RECT{10, 10, 103, 31}, RGB(255, 255, 255)), 0);
    // The check box: its background beyond the text, and the caption in the text colour.
    EXPECT_EQ(shot.Pixel(175, 58), kCheckBack);
    // Over half of the 169 x 17 box, that is more than 1436 pixels, must be the check box
    // background.
    EXPECT_GT(CountColor(shot, RECT{10, 50, 179, 67}, kCheckBack), 169 * 17 / 2);
    EXPECT_GT(CountColor(shot, RECT{26, 50, 179, 67}, kListText), 40);
}

TEST_F(OnScreen, DroppedListUsesTheColoursAndItemHeight) {
    TComboBox list(form);
    list.SetItems({"Finders Keepers", "Random", "By turn"});
    list.SetColor(kListBack);
    list.SetFontColor(kListText);
    list.SetItemHeight(13);
    list.SetBounds(10, 10, 127, 21);
    // The item height must reach the native combo box before it is shown.
    EXPECT_EQ(SendMessageA(list.Handle(), CB_GETITEMHEIGHT, 0, 0), 13);
    form.Show();
    Pump(100);
    // Shot shows the form again, which it already is, and captures with the list still dropped.
    SendMessageA(list.Handle(), CB_SHOWDROPDOWN, TRUE, 0);
    const TPicture shot = Shot("dropped_list.bmp");
    // Three items of 13 pixels below the field, none selected: all in the list's colours.
    const RECT items{12, 32, 130, 32 + 3 * 13};
    // More than half of 118 x 39 = 4602, that is 2301 pixels, must be in the list's background
    // colour.
    EXPECT_GT(CountColor(shot, items, kListBack), (items.right - items.left) * 3 * 13 / 2);
    EXPECT_GT(CountColor(shot, items, kListText), 60);
    // Closing the list keeps it from staying on screen once the test ends.
    SendMessageA(list.Handle(), CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(OnScreen, LabelsGaugesAndImagesPaintInCreationOrder) {
    TImage image(form);
    image.SetBounds(0, 0, 60, 40);
    image.SetPicture(TPicture::FromPixels(60, 40, [](int, int) { return RGB(90, 0, 0); }));
    // The label is created after the image at the same place, so it must paint on top of the
    // image.
    TLabel label(form);
    label.SetBounds(0, 0, 60, 13);
    label.SetCaption("WWW");
    label.SetFontColor(RGB(255, 255, 0));
    TLabel centred(form);
    centred.SetBounds(0, 20, 60, 13);
    // A single "I" centred in 60 pixels lands near x 30, which is why the left strip up to x 25
    // must hold no yellow.
    centred.SetAlignment(TAlignment::taCenter);
    centred.SetCaption("I");
    centred.SetFontColor(RGB(255, 255, 0));
    TGauge gauge(form);
    gauge.SetBounds(10, 100, 100, 5);
    gauge.SetBackColor(RGB(0, 0, 0));
    gauge.SetForeColor(RGB(0x3E, 0x5B, 0x96));
    gauge.SetMaxValue(200);
    // With a 100-pixel gauge and a maximum of 200, progress 50 fills 100 * 50 / 200 = 25 pixels.
    // The checks below expect 25 x 5 = 125 bar pixels and 75 x 5 = 375 background pixels.
    gauge.SetProgress(50);
    TImage hidden(form);
    hidden.SetBounds(150, 100, 20, 20);
    hidden.SetPicture(TPicture::FromPixels(20, 20, [](int, int) { return RGB(255, 255, 255); }));
    // The hidden image's white must never reach the screen; pixel 160,110 keeps the form colour.
    hidden.SetVisible(false);

    const TPicture shot = Shot("paint_order.bmp");
    EXPECT_EQ(shot.Pixel(50, 35), RGB(90, 0, 0)) << "image";
    // Smoothed glyphs have only some pixels of the exact text colour: look for yellowish ones.
    auto yellow = [](COLORREF c) { return GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) < 80; };
    EXPECT_GT(CountWhere(shot, RECT{0, 0, 30, 13}, yellow), 10) << "label over the image";
    EXPECT_EQ(CountWhere(shot, RECT{0, 20, 25, 33}, yellow), 0) << "centred text is not on the left";
    EXPECT_GT(CountWhere(shot, RECT{25, 20, 35, 33}, yellow), 3) << "centred text";
    EXPECT_EQ(CountColor(shot, RECT{10, 100, 35, 105}, RGB(0x3E, 0x5B, 0x96)), 25 * 5) << "a quarter of the bar";
    EXPECT_EQ(CountColor(shot, RECT{35, 100, 110, 105}, RGB(0, 0, 0)), 75 * 5) << "the rest of the gauge";
    EXPECT_EQ(shot.Pixel(160, 110), kFormColor) << "hidden image";
    EXPECT_EQ(gauge.BarWidth(), 25);
    // Progress above the maximum is held at the maximum, 200.
    gauge.SetProgress(500);
    EXPECT_EQ(gauge.Progress(), 200);
    EXPECT_THROW(gauge.SetMaxValue(-1), std::invalid_argument);
}

TEST_F(OnScreen, PanelClipsItsChild) {
    TPanel panel(form);
    panel.SetBounds(40, 40, 60, 30);
    panel.SetColor(RGB(0, 0, 255));
    // A red child larger than the panel on every side, as the news browser is.
    const COLORREF childColor = RGB(255, 0, 0);
    GdiBrush red(CreateSolidBrush(childColor));
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    // With this class background brush, DefWindowProc's erase paints the whole child red.
    wc.hbrBackground = red.Get();
    wc.lpszClassName = "RedChild";
    RegisterClassA(&wc);
    // The child sits at -2,-2 with size 64 x 34, overhanging the 60 x 30 panel by 2 pixels on each
    // side.
    HWND child = CreateWindowExA(0, "RedChild", "", WS_CHILD | WS_VISIBLE, -2, -2, 64, 34, panel.Handle(), nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    const TPicture shot = Shot("panel.bmp");
    // The panel spans x 40 to 99 and y 40 to 69, so these two pixels are its corners and the next
    // three lie just outside.
    EXPECT_EQ(shot.Pixel(40, 40), childColor) << "the child fills the panel";
    EXPECT_EQ(shot.Pixel(99, 69), childColor);
    EXPECT_EQ(shot.Pixel(39, 40), kFormColor) << "nothing of the child outside the panel";
    EXPECT_EQ(shot.Pixel(100, 69), kFormColor);
    EXPECT_EQ(shot.Pixel(60, 38), kFormColor);
    panel.SetVisible(false);
    const TPicture hidden = Shot("panel_hidden.bmp");
    // Hiding the panel also hides its child, so the form colour shows through.
    EXPECT_EQ(hidden.Pixel(50, 50), kFormColor);
    DestroyWindow(child);
    UnregisterClassA("RedChild", GetModuleHandleA(nullptr));  // its brush goes with this test
}

TEST_F(OnScreen, SpeedButtonIsFlatUntilHovered) {
    TSpeedButton button(form);
    button.SetBounds(48, 56, 59, 25);
    button.SetCaption("Apply");
    button.SetFontColor(RGB(0xE8, 0xE8, 0xE8));
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    const TPicture idle = Shot("speed_idle.bmp");
    EXPECT_EQ(idle.Pixel(48, 56), kFormColor) << "no frame while idle";
    EXPECT_GT(CountColor(idle, RECT{48, 56, 107, 81}, RGB(0xE8, 0xE8, 0xE8)), 15) << "caption";
    // The hover message is sent straight to the button instead of moving the real pointer.
    button.Perform(CM_MOUSEENTER);
    const TPicture hovered = Shot("speed_hovered.bmp");
    // When raised, the top-left corner is drawn light and the bottom-right corner, 106,80, is
    // drawn black.
    EXPECT_EQ(hovered.Pixel(48, 56), RGB(0xE8, 0xE8, 0xE8)) << "raised frame";
    EXPECT_EQ(hovered.Pixel(106, 80), RGB(0, 0, 0));
    // 5,5 is a button-relative point inside the 59 x 25 bounds, so the press and release count as
    // one click.
    button.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    button.Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST(TTimer, FiresUntilDisabled) {
    TTimer timer;
    int fired = 0;
    timer.SetInterval(30);
    timer.OnTimer = [&] {
        ++fired;
        timer.SetEnabled(false);  // fires once, as a start-up timer does
    };
    // Left enabled, a 30 ms timer would fire about 13 times in 400 ms; one firing shows that
    // disabling it stops it.
    Pump(400);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.Enabled());
}

TEST(TTimer, DisabledTimerDoesNotFire) {
    TTimer timer;
    int fired = 0;
    timer.SetEnabled(false);
    timer.SetInterval(20);
    timer.OnTimer = [&] { ++fired; };
    Pump(200);
    EXPECT_EQ(fired, 0);
    timer.SetEnabled(true);
    // Two firings within PumpUntil's default 2 seconds show that a re-enabled timer keeps
    // repeating.
    EXPECT_TRUE(PumpUntil([&] { return fired >= 2; }));
}

// A handler that throws must end in a message box naming the error, not in a crash.
TEST(Guarded, HandlerErrorBecomesAMessageBox) {
    TForm form("Guarded", 100, 60);
    TImgBtn button(form);
    button.SetBounds(0, 0, 50, 50);
    button.OnClick = [] { throw std::runtime_error("Cannot open system\\l2.exe"); };
    form.Show();
    Pump(100);

    // The closer thread writes text before setting seen, and the main thread reads text only after
    // join.
    std::atomic<bool> seen{false};
    std::string text;
    std::thread closer([&] {
        // Polls every 20 ms for up to 300 rounds, about 6 seconds, and stops once the box has been
        // handled.
        for (int i = 0; i < 300 && !seen; ++i) {
            Sleep(20);
            // "#32770" is the system dialog window class, which message boxes use; the box is
            // matched by that class and the title "Error".
            HWND box = FindWindowA("#32770", "Error");
            if (!box)
                continue;
            char buffer[256] = {};
            // Reads the text of each child of the box and keeps the one that names the file.
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                GetWindowTextA(child, buffer, sizeof(buffer));
                if (std::string(buffer).find("l2.exe") != std::string::npos)
                    text = buffer;
            }
            seen = true;
            // Posting IDOK dismisses the box and ends its modal loop, which is running inside the
            // main thread's SendMessage.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
    });
    // The click at 10,10 lands on the 50 x 50 button. This SendMessage blocks until the message
    // box is closed, which is why the closer thread must dismiss it or the test hangs.
    SendMessageA(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageA(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    closer.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(text, "Cannot open system\\l2.exe");
    // The form must survive the handler's exception.
    EXPECT_TRUE(IsWindow(form.Handle()));
}

}  // namespace
