// Making forms, placing them and running the message loop until the main form closes.
#include "UiTestSupport.h"

#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The log shows the order of events. OnCreate reads the caption that the constructor set. The
// timer fires once after 50 ms, disables itself, logs and closes this form; closing the main form
// is what lets Run return.
struct MainForm : TForm {
    explicit MainForm(Log& log) : TForm("FormMain", 300, 200), Label1(*this), log_(log) {
        Label1.SetCaption("made");
        SetPosition(TPosition::DesktopCenter);
        OnCreate = [this] { log_.push_back("create main, label " + Label1.Caption()); };
        OnClose = [this] { log_.push_back("close main"); };
        Timer1.SetInterval(50);
        Timer1.OnTimer = [this] {
            Timer1.SetEnabled(false);
            log_.push_back("timer");
            Close();
        };
    }
    TLabel Label1;
    TTimer Timer1;
    Log& log_;
};

// The handlers capture the log by reference, so the log must outlive the dialog.
struct Dialog : TForm {
    Dialog(const MainForm& over, Log& log) : TForm("Form1", 100, 80) {
        SetPosition(TPosition::OverForm, &over);
        OnCreate = [&log] { log.push_back("create dialog"); };
        OnClose = [&log] { log.push_back("close dialog"); };
    }
};

TEST(TApplication, RunsUntilTheMainFormCloses) {
    Log log;
    TApplication app;
    MainForm& main = app.CreateForm<MainForm>(log);
    Dialog& dialog = app.CreateForm<Dialog>(main, log);
    EXPECT_EQ(app.MainForm(), &main);
    dialog.Close();  // closing another form only hides it
    EXPECT_EQ(app.Run(), 0);
    // The creates come in CreateForm order. The dialog's close is logged at once, before Run
    // starts. The timer and the main form's close come only from inside Run.
    const std::vector<std::string> expected = {"create main, label made", "create dialog", "close dialog", "timer",
                                               "close main"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(main.Visible());
}

TEST(TForm, CentresOnTheDesktopAndOverAnotherForm) {
    TForm main("FormMain", 300, 200);
    main.SetPosition(TPosition::DesktopCenter);
    main.Show();
    // Centring uses the client size. On a 1920-pixel-wide screen this gives (1920 - 300) / 2 =
    // 810.
    EXPECT_EQ(main.Left(), (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
    EXPECT_EQ(main.Top(), (GetSystemMetrics(SM_CYSCREEN) - 200) / 2);

    main.MoveTo(100, 50);
    TForm dialog("Form1", 100, 80);
    dialog.SetPosition(TPosition::OverForm, &main);
    dialog.Show();
    // Over the form means centred on it: 100 + (300 - 100) / 2 = 200 across and 50 + (200 - 80) /
    // 2 = 110 down.
    EXPECT_EQ(dialog.Left(), 100 + 100);
    EXPECT_EQ(dialog.Top(), 50 + 60);
    dialog.Hide();
    main.MoveTo(400, 300);
    dialog.Show();  // centred again where the main form is now
    // 400 + (300 - 100) / 2 = 500, so the position is worked out at each Show and not kept from
    // the first one.
    EXPECT_EQ(dialog.Left(), 400 + 100);
}

TEST(TForm, IsABorderlessWindowOfItsClientSize) {
    TForm form("FormMain", 800, 599);
    RECT client, window;
    GetClientRect(form.Handle(), &client);
    GetWindowRect(form.Handle(), &window);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 599);
    // With no caption or sizing frame, the window rectangle has exactly the client size.
    EXPECT_EQ(window.right - window.left, 800);
    EXPECT_EQ(window.bottom - window.top, 599);
    EXPECT_EQ(GetWindowLongA(form.Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    LOGFONTA font{};
    GetObjectA(form.Font(), sizeof(font), &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);  // 8 points at 96 pixels per inch, never scaled
}

// Only the flag round trip is checked here; no input is sent.
TEST(TForm, DisabledFormIgnoresInput) {
    TForm form("FormMain", 100, 100);
    form.SetEnabled(false);
    EXPECT_FALSE(form.Enabled());
    form.SetEnabled(true);
    EXPECT_TRUE(form.Enabled());
}

}  // namespace
