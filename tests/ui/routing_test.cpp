// How the form shares the mouse between its controls and its own surface.
#include "UiTestSupport.h"

#include "ui/Form.h"
#include "ui/ImgBtn.h"
#include "ui/Label.h"
#include "ui/SurfaceDrag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three distinct solid colours, so that a single pixel of the button's current picture tells which
// of its three pictures is showing.
const COLORREF kNormal = RGB(200, 0, 0), kUp = RGB(0, 200, 0), kDown = RGB(0, 0, 200);

// Builds a 40x30 picture of one colour, the same size as the button's bounds, so the whole button
// face is that colour.
TPicture Solid(COLORREF color) {
    return TPicture::FromPixels(40, 30, [color](int, int) { return color; });
}

// Maps a sampled pixel back to the picture it came from; any colour other than the three above
// gives "other", which no case expects.
std::string Name(COLORREF shown) {
    return shown == kNormal ? "Pic" : shown == kUp ? "PicUp" : shown == kDown ? "PicDown" : "other";
}

// A form with a button at 20,20 (40x30) and a label at 100,20 (60x13).
class RoutingTest : public ::testing::Test {
protected:
    // The form's mouse handlers log each event with client coordinates and pass it on to the drag
    // helper, so the log shows exactly which events reached the form rather than a control.
    RoutingTest() : form("RoutingTest", 200, 100), button(form), label(form), drag(form) {
        button.SetBounds(20, 20, 40, 30);
        button.SetPic(Solid(kNormal));
        button.SetPicUp(Solid(kUp));
        button.SetPicDown(Solid(kDown));
        button.OnClick = [this] { ++clicks; };
        label.SetBounds(100, 20, 60, 13);
        label.SetCaption("label");
        form.OnMouseDown = [this](TMouseButton b, int x, int y) {
            // Any button other than left adds " right", so a right press at 180,10 logs "down
            // right 180,10".
            log.push_back("down" + std::string(b == TMouseButton::mbLeft ? "" : " right") + " " + At(x, y));
            drag.MouseDown(x, y);
        };
        form.OnMouseMove = [this](int x, int y) {
            log.push_back("move " + At(x, y));
            drag.MouseMove(x, y);
        };
        form.OnMouseUp = [this](TMouseButton, int x, int y) {
            log.push_back("up " + At(x, y));
            drag.MouseUp();
        };
        // The drag tests work out their expected window positions from this origin, for example
        // 300+20 and 300+10 giving 320,310.
        form.MoveTo(300, 300);
        form.Show();
        // The real pointer rests on an empty spot of the form, so that Wine's leave tracking
        // does not report the synthetic moves below as leaving.
        PointerTo(300 + 190, 300 + 90);
        // Drops anything logged while the form was being shown and the pointer moved, so each test
        // starts from an empty log.
        log.clear();
    }

    static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    void Send(UINT msg, int x, int y) {
        // The message is sent straight to the form's window procedure. wParam carries MK_LBUTTON
        // only for a left press, so moves made while the button is held carry 0.
        SendMessageA(form.Handle(), msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(x, y));
    }

    // Reads the top-left pixel of whatever picture the button shows right now.
    std::string Shown() const { return Name(button.Picture().Pixel(0, 0)); }

    TForm form;
    TImgBtn button;
    TLabel label;
    SurfaceDrag drag;
    int clicks = 0;
    std::vector<std::string> log;
};

struct MouseStep {
    UINT msg;
    int x, y;
};

// One scenario: the messages to send, the form events expected in order, the click count, and the
// name of the picture expected at the end.
struct RoutingCase {
    const char* name;
    std::vector<MouseStep> steps;
    std::vector<std::string> formEvents;
    int clicks;
    const char* shown;
};

// Button spans 20..59 by 20..49 and label 100..159 by 20..32. A press that begins on the surface
// keeps feeding the form even over the button. A press that begins on the button gives the form
// nothing at all and shows PicDown again on re-entry.
TEST_F(RoutingTest, FormEventsOnlyOffTheControls) {
    const std::vector<RoutingCase> cases = {
        {"press and release on the surface",
         {{WM_LBUTTONDOWN, 5, 5}, {WM_MOUSEMOVE, 8, 6}, {WM_LBUTTONUP, 8, 6}},
         {"down 5,5", "move 8,6", "up 8,6"},
         0,
         "Pic"},
        {"moves over the surface, then over the button",
         {{WM_MOUSEMOVE, 5, 90}, {WM_MOUSEMOVE, 30, 30}, {WM_MOUSEMOVE, 70, 90}},
         {"move 5,90", "move 70,90"},
         0,
         "Pic"},
        {"click on the button", {{WM_MOUSEMOVE, 30, 30}, {WM_LBUTTONDOWN, 30, 30}, {WM_LBUTTONUP, 31, 31}}, {}, 1, "PicUp"},
        {"press on the button, release on the surface",
         {{WM_MOUSEMOVE, 30, 30}, {WM_LBUTTONDOWN, 30, 30}, {WM_MOUSEMOVE, 150, 80}, {WM_LBUTTONUP, 150, 80}},
         {},
         0,
         "Pic"},
        {"press on the button, out and back in",
         {{WM_MOUSEMOVE, 30, 30}, {WM_LBUTTONDOWN, 30, 30}, {WM_MOUSEMOVE, 150, 80}, {WM_MOUSEMOVE, 25, 25}},
         {},
         0,
         "PicDown"},
        {"press on the surface, release on the button",
         {{WM_LBUTTONDOWN, 5, 5}, {WM_MOUSEMOVE, 30, 30}, {WM_LBUTTONUP, 30, 30}},
         {"down 5,5", "move 30,30", "up 30,30"},
         0,
         "PicUp"},
        {"the label covers the form",
         {{WM_MOUSEMOVE, 110, 25}, {WM_LBUTTONDOWN, 110, 25}, {WM_LBUTTONUP, 110, 25}, {WM_RBUTTONDOWN, 110, 25}},
         {},
         0,
         "Pic"},
        {"right button on the surface", {{WM_RBUTTONDOWN, 180, 10}, {WM_RBUTTONUP, 181, 10}}, {"down right 180,10", "up 181,10"}, 0, "Pic"},
    };
    for (const RoutingCase& c : cases) {
        // Labels any failure with the case's name, since every case runs in this one test.
        SCOPED_TRACE(c.name);
        // Resets log and clicks so each case is judged only on its own steps.
        log.clear();
        clicks = 0;
        for (const MouseStep& s : c.steps)
            Send(s.msg, s.x, s.y);
        EXPECT_EQ(log, c.formEvents);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(Shown(), c.shown);
        // Back to rest: release anything held and move off the controls.
        Send(WM_LBUTTONUP, 190, 90);
        Send(WM_MOUSEMOVE, 190, 90);
    }
}

TEST_F(RoutingTest, HiddenControlsDoNotCoverTheForm) {
    // With both controls hidden, a press where the label was and a release where the button was
    // both go to the form.
    label.SetVisible(false);
    button.SetVisible(false);
    Send(WM_LBUTTONDOWN, 110, 25);
    Send(WM_LBUTTONUP, 30, 30);
    const std::vector<std::string> expected = {"down 110,25", "up 30,30"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clicks, 0);
}

// A disabled button still covers the form, so the log stays empty, but it never clicks or changes
// picture.
TEST_F(RoutingTest, DisabledButtonCoversButDoesNotClick) {
    button.SetEnabled(false);
    Send(WM_MOUSEMOVE, 30, 30);
    Send(WM_LBUTTONDOWN, 30, 30);
    Send(WM_LBUTTONUP, 30, 30);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(Shown(), "Pic");
}

TEST_F(RoutingTest, HidingTheHoveredButtonLeavesIt) {
    Send(WM_MOUSEMOVE, 30, 30);
    ASSERT_EQ(Shown(), "PicUp");
    // Hiding must drop both the hover flag and the hover picture at once. Showing it again with
    // the pointer still at 30,30 brings PicUp back.
    button.SetVisible(false);
    EXPECT_EQ(Shown(), "Pic");
    EXPECT_FALSE(button.Hovered());
    button.SetVisible(true);
    EXPECT_EQ(Shown(), "PicUp");
}

TEST_F(RoutingTest, DraggingTheSurfaceMovesTheWindowUntilRelease) {
    // Press at 5,5 and move to 25,15: an offset of 20,10 moves the form from 300,300 to 320,310.
    // After the release a further move leaves it where it is.
    Send(WM_LBUTTONDOWN, 5, 5);
    Send(WM_MOUSEMOVE, 25, 15);
    EXPECT_EQ(form.Left(), 320);
    EXPECT_EQ(form.Top(), 310);
    Send(WM_LBUTTONUP, 5, 5);
    Send(WM_MOUSEMOVE, 60, 70);
    EXPECT_EQ(form.Left(), 320);
    EXPECT_EQ(form.Top(), 310);
    EXPECT_FALSE(drag.Dragging());
}

TEST_F(RoutingTest, AnyButtonStartsADrag) {
    // With the right button, moving from 5,5 to 15,25 shifts the form by 10,20, to 310,320.
    Send(WM_RBUTTONDOWN, 5, 5);
    Send(WM_MOUSEMOVE, 15, 25);
    Send(WM_RBUTTONUP, 15, 25);
    EXPECT_EQ(form.Left(), 310);
    EXPECT_EQ(form.Top(), 320);
}

TEST_F(RoutingTest, DragOverTheButtonDoesNotStart) {
    // The press lands on the button, so the form's handlers never run and the drag helper never
    // sees the press.
    Send(WM_LBUTTONDOWN, 30, 30);
    Send(WM_MOUSEMOVE, 50, 40);
    Send(WM_LBUTTONUP, 50, 40);
    EXPECT_EQ(form.Left(), 300);
    EXPECT_EQ(form.Top(), 300);
}

// The real pointer: leaving the window is seen through TrackMouseEvent.
TEST_F(RoutingTest, RealPointerLeavingTheWindowLeavesTheButton) {
    // Moves the real pointer in screen coordinates, the form's 300,300 plus 30,30, and pumps
    // messages until the button reports hover.
    PointerTo(300 + 30, 300 + 30);
    ASSERT_TRUE(PumpUntil([&] { return button.Hovered(); })) << "the pointer on the button was not seen";
    EXPECT_EQ(Shown(), "PicUp");
    // 1000,900 is well outside the 200x100 form, so only the window-leave notification can clear
    // the hover.
    PointerTo(1000, 900);
    EXPECT_TRUE(PumpUntil([&] { return !button.Hovered(); })) << "no leave when the pointer left the window";
    EXPECT_EQ(Shown(), "Pic");
}

TEST_F(RoutingTest, RealClickAndRealReleaseOutside) {
    PointerTo(300 + 30, 300 + 30);
    // Real input injected through the system, then pumped. Press and release on the button give
    // one click and the hover picture.
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    Pump(100);
    EXPECT_EQ(Shown(), "PicDown");
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_EQ(Shown(), "PicUp");

    // Second press on the button, then the pointer leaves while held: the picture drops to Pic.
    // The release outside adds no click, and the form logs nothing because the press began on the
    // button.
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    Pump(100);
    PointerTo(1000, 900);
    EXPECT_EQ(Shown(), "Pic");
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    Pump(150);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Shown(), "Pic");
    EXPECT_TRUE(log.empty());
}

}  // namespace
