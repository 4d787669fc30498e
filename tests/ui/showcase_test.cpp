// Every control on the real artwork, as the launcher lays them out; the screenshot it leaves
// (controls.bmp) is the one in docs/.
#include "UiTestSupport.h"

#include "resources/Artwork.h"
#include "ui/CheckBox.h"
#include "ui/ComboBox.h"
#include "ui/Form.h"
#include "ui/Gauge.h"
#include "ui/Image.h"
#include "ui/ImgBtn.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/Shape.h"
#include "ui/SpeedButton.h"
#include "ui/Timer.h"

#include <gtest/gtest.h>

namespace {

// Colours for the main window's caption labels, its status label and the dialog's text.
const COLORREF kCaption = RGB(0x85, 0x9D, 0xB3), kStatus = RGB(0x5E, 0x7F, 0x8F);
const COLORREF kText = RGB(0xCA, 0xCA, 0xCA);

// Sets the button's size from its normal picture, so the hit area matches the artwork; the hover
// and down pictures are taken to be the same size.
void LoadButton(TImgBtn& button, const artwork::ButtonArt& art, int left, int top) {
    button.SetPic(TPicture::FromResource(art.normal));
    button.SetPicUp(TPicture::FromResource(art.hover));
    button.SetPicDown(TPicture::FromResource(art.down));
    button.SetBounds(left, top, button.Pic().Width(), button.Pic().Height());
}

// Every label placed this way is 13 pixels high; only position, width, caption and colour vary.
void Place(TLabel& label, int left, int top, int width, const char* caption, COLORREF color) {
    label.SetBounds(left, top, width, 13);
    label.SetCaption(caption);
    label.SetFontColor(color);
}

// Members are built in declaration order, which the initialiser list follows. Timer1 is left out
// of the list and default-constructed.
struct MainWindow : TForm {
    MainWindow()
        : TForm("FormMain", 800, 599), Image1(*this), Gauge1(*this), Gauge2(*this), Label1(*this), Label2(*this),
          Label3(*this), ImgBtn1(*this), ImgBtn2(*this), ImgBtn3(*this), ImgBtn4(*this), Image2(*this), Image3(*this),
          Image4(*this), ImgBtn5(*this), Panel1(*this) {
        // Image1 covers the whole 800x599 form but stays hidden. Its picture is what OnCreate
        // passes to ApplySkin, and the test expects the title bar on screen to match it.
        Image1.SetBounds(0, 0, 800, 599);
        Image1.SetPicture(TPicture::FromResource(artwork::MainSkin));
        Image1.SetVisible(false);
        // The two gauges sit 15 pixels apart at the same x and width. The test probes them at x
        // offsets 100 and 420 of their 430-pixel width, expecting the bar colour and the
        // background colour respectively.
        Gauge1.SetBounds(127, 531, 430, 5);
        Gauge1.SetBackColor(RGB(0, 0, 0));
        Gauge1.SetForeColor(RGB(0x3E, 0x5B, 0x96));
        Gauge1.SetProgress(62);
        Gauge2.SetBounds(127, 546, 430, 5);
        Gauge2.SetBackColor(RGB(0, 0, 0));
        Gauge2.SetForeColor(RGB(0x8E, 0x41, 0x49));
        Gauge2.SetProgress(35);
        Place(Label1, 41, 526, 67, "File Download", kCaption);
        Place(Label2, 41, 540, 68, "Total Progress", kCaption);
        // Label3 spans the width of the gauges below it and is centred over them.
        Place(Label3, 128, 512, 429, "Downloading system\\l2.exe", kStatus);
        Label3.SetAlignment(TAlignment::taCenter);
        LoadButton(ImgBtn1, artwork::Start, 686, 485);
        LoadButton(ImgBtn2, artwork::FullCheck, 575, 506);
        LoadButton(ImgBtn3, artwork::Cancel, 575, 535);
        LoadButton(ImgBtn4, artwork::Close, 768, 15);
        Image2.SetBounds(7, 36, 6, 444);
        Image2.SetPicture(TPicture::FromResource(artwork::FrameLeft));
        Image3.SetBounds(13, 36, 779, 7);
        Image3.SetPicture(TPicture::FromResource(artwork::FrameTop));
        Image4.SetBounds(784, 43, 8, 444);
        Image4.SetPicture(TPicture::FromResource(artwork::FrameRight));
        LoadButton(ImgBtn5, artwork::Settings, 715, 18);
        // The dark panel fills the area framed by Image2, Image3 and Image4.
        Panel1.SetBounds(12, 42, 774, 439);
        Panel1.SetColor(RGB(0x0A, 0x0E, 0x14));
        // Centred on the desktop; the test checks Left equals half of the screen width minus 800.
        SetPosition(TPosition::DesktopCenter);
        // Runs only when DoCreate is called, which the test does before Show, so the window is
        // already cut when it first appears.
        OnCreate = [this] { ApplySkin(*this, Image1.Picture()); };
    }

    TImage Image1;
    TGauge Gauge1, Gauge2;
    TLabel Label1, Label2, Label3;
    TImgBtn ImgBtn1, ImgBtn2, ImgBtn3, ImgBtn4;
    TImage Image2, Image3, Image4;
    TImgBtn ImgBtn5;
    TPanel Panel1;
    TTimer Timer1;
};

struct SettingsDialog : TForm {
    // Positioned over the given form; the test moves it afterwards. Member order again matches the
    // initialiser list.
    explicit SettingsDialog(const TForm& over)
        : TForm("Form1", 220, 300), Image1(*this), Label6(*this), CheckBox3(*this), Label5(*this), Label1(*this),
          ComboBox1(*this), Label2(*this), ComboBox2(*this), Label3(*this), ComboBox3(*this), CheckBox1(*this),
          CheckBox2(*this), Label4(*this), ComboBox4(*this), SpeedButton1(*this), SpeedButton2(*this) {
        Image1.SetBounds(0, 0, 220, 300);
        Image1.SetPicture(TPicture::FromResource(artwork::DialogSkin));
        Image1.SetVisible(false);
        Place(Label6, 67, 42, 98, "Updater settings ", kText);
        Label6.SetBold(true);
        Box(CheckBox3, 31, 58, 169, "Create Backup before update", true);
        Place(Label5, 73, 88, 85, "Game settings ", kText);
        Label5.SetBold(true);
        Place(Label1, 35, 111, 56, "Resolution :", kText);
        List(ComboBox1, 100, 108, 93, {"640x480", "800x600", "1024x768", "1280x960", "1280x1024"}, 1, true);
        Place(Label2, 28, 135, 63, "Color quality :", kText);
        List(ComboBox2, 100, 132, 93, {"32 Bit", "16 Bit"}, 0, true);
        Place(Label3, 27, 159, 64, "Refresh rate :", kText);
        List(ComboBox3, 100, 156, 93, {"60 hz", "75 hz", "85 hz", "100 hz"}, 1, false);
        Box(CheckBox1, 100, 182, 97, "Low Detail", true);
        Box(CheckBox2, 100, 200, 97, "FullScreen", false);
        Place(Label4, 32, 224, 27, "Loot :", kText);
        List(ComboBox4, 66, 221, 127,
             {"Finders Keepers", "Random", "Random including spoil", "By turn", "By turn including spoil"}, 0, false);
        for (auto* b : {&SpeedButton1, &SpeedButton2})
            b->SetFontColor(RGB(0xE8, 0xE8, 0xE8));
        SpeedButton1.SetBounds(48, 256, 59, 25);
        SpeedButton1.SetCaption("Apply");
        SpeedButton2.SetBounds(114, 256, 59, 25);
        SpeedButton2.SetCaption("Cancel");
        SetPosition(TPosition::OverForm, &over);
        OnCreate = [this] { ApplySkin(*this, Image1.Picture()); };
    }

    // Every check box is 17 pixels high and shares one background and text colour.
    static void Box(TCheckBox& box, int left, int top, int width, const char* caption, bool checked) {
        box.SetBounds(left, top, width, 17);
        box.SetCaption(caption);
        box.SetColor(RGB(0x22, 0x35, 0x53));
        box.SetFontColor(kText);
        box.SetChecked(checked);
    }

    // Items are loaded before the index is set, so index 1 on ComboBox1 selects "800x600" from the
    // list just given. The box is 21 pixels high with 13-pixel items; flat is chosen per list.
    static void List(TComboBox& list, int left, int top, int width, const std::vector<std::string>& items, int index,
                     bool flat) {
        list.SetItems(items);
        list.SetColor(RGB(0x2F, 0x3C, 0x53));
        list.SetFontColor(kText);
        list.SetItemHeight(13);
        list.SetFlat(flat);
        list.SetBounds(left, top, width, 21);
        list.SetItemIndex(index);
    }

    TImage Image1;
    TLabel Label6;
    TCheckBox CheckBox3;
    TLabel Label5, Label1;
    TComboBox ComboBox1;
    TLabel Label2;
    TComboBox ComboBox2;
    TLabel Label3;
    TComboBox ComboBox3;
    TCheckBox CheckBox1, CheckBox2;
    TLabel Label4;
    TComboBox ComboBox4;
    TSpeedButton SpeedButton1, SpeedButton2;
};

TEST(Showcase, EveryControlOnTheRealSkin) {
    MainWindow main;
    // DoCreate before Show applies the skin to each window.
    main.DoCreate();
    main.Show();
    SettingsDialog dialog(main);
    dialog.DoCreate();
    // Beside the main window rather than over it, so that the screenshot shows both whole.
    dialog.Show();
    // With main.Left()+560-220-10 the dialog's right edge lands 10 pixels left of x 560 in the
    // main window, 60 pixels down. All the probes below fall outside that rectangle.
    dialog.MoveTo(main.Left() + 560 - 220 - 10, main.Top() + 60);
    // Puts both buttons into their hover look through the control message, without moving the real
    // pointer.
    main.ImgBtn2.Perform(CM_MOUSEENTER);  // Full Check hovered
    dialog.SpeedButton1.Perform(CM_MOUSEENTER);
    // Lets both windows paint before the capture.
    Pump(500);

    const int x0 = main.Left(), y0 = main.Top();
    EXPECT_EQ(x0, (GetSystemMetrics(SM_CXSCREEN) - 800) / 2);
    // Captures the main window's screen area and saves it as controls.bmp.
    const TPicture shot = CaptureScreen(RECT{x0, y0, x0 + 800, y0 + 599});
    SaveBmp(shot, "controls.bmp");

    const TPicture skin = main.Image1.Picture();
    // The skin's top-left pixel is taken as its key colour; none of it may reach the screen.
    const COLORREF key = skin.Pixel(0, 0);
    EXPECT_EQ(CountColor(shot, RECT{0, 0, 800, 599}, key), 0) << "the key colour is cut away";
    EXPECT_EQ(shot.Pixel(400, 20), skin.Pixel(400, 20)) << "the title bar is the skin";
    const TPicture start = TPicture::FromResource(artwork::Start.normal);
    // Each probe is the control's placement plus an offset inside its artwork, here 686+48 and
    // 485+50, compared with the same offset in the resource picture.
    EXPECT_EQ(shot.Pixel(686 + 48, 485 + 50), start.Pixel(48, 50)) << "START in its place";
    const TPicture hovered = TPicture::FromResource(artwork::FullCheck.hover);
    EXPECT_EQ(shot.Pixel(575 + 10, 506 + 13), hovered.Pixel(10, 13)) << "Full Check hovered";
    EXPECT_EQ(shot.Pixel(127 + 100, 531 + 2), RGB(0x3E, 0x5B, 0x96)) << "file gauge bar";
    // 127+420 lies near the right end of the 430-wide file gauge, where the background is expected
    // rather than the bar.
    EXPECT_EQ(shot.Pixel(127 + 420, 531 + 2), RGB(0, 0, 0)) << "file gauge background";
    EXPECT_EQ(shot.Pixel(127 + 100, 546 + 2), RGB(0x8E, 0x41, 0x49)) << "total gauge bar";
}

}  // namespace
