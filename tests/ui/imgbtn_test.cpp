// The image button's states, driven by the messages the form routes to it.
#include "ui/Form.h"
#include "ui/ImgBtn.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Three distinct colours let Name tell, from a single pixel, which picture the button shows.
const COLORREF kNormal = RGB(200, 0, 0), kUp = RGB(0, 200, 0), kDown = RGB(0, 0, 200);

TPicture Solid(COLORREF color) {
    // 8 x 6 matches the button's bounds.
    return TPicture::FromPixels(8, 6, [color](int, int) { return color; });
}

std::string Name(COLORREF shown) {
    if (shown == kNormal)
        return "Pic";
    if (shown == kUp)
        return "PicUp";
    if (shown == kDown)
        return "PicDown";
    return "other";
}

enum class Step { Enter, Leave, Down, UpInside, UpOutside };

const char* StepName(Step s) {
    switch (s) {
    case Step::Enter: return "enter";
    case Step::Leave: return "leave";
    case Step::Down: return "down";
    case Step::UpInside: return "up inside";
    case Step::UpOutside: return "up outside";
    }
    return "?";
}

// One step and what must hold right after it: the picture shown and the total clicks so far.
struct Expect {
    Step step;
    const char* shown;
    int clicks;
};

class ImgBtnTest : public ::testing::Test {
protected:
    ImgBtnTest() : form("ImgBtnTest", 100, 60), button(form) {
        button.SetBounds(10, 10, 8, 6);
        button.SetPic(Solid(kNormal));
        button.SetPicUp(Solid(kUp));
        button.SetPicDown(Solid(kDown));
        // Records which picture was showing at the moment OnClick ran.
        button.OnClick = [this] {
            ++clicks;
            shownAtClick = Name(button.Picture().Pixel(0, 0));
        };
    }

    // Coordinates are relative to the button. (3,2) lies inside its 8 x 6 bounds, while (-4,30)
    // lies outside them.
    void Do(Step step) {
        switch (step) {
        case Step::Enter: button.Perform(CM_MOUSEENTER); break;
        case Step::Leave: button.Perform(CM_MOUSELEAVE); break;
        case Step::Down: button.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 2)); break;
        case Step::UpInside: button.Perform(WM_LBUTTONUP, 0, MAKELPARAM(3, 2)); break;
        case Step::UpOutside: button.Perform(WM_LBUTTONUP, 0, MAKELPARAM(-4, 30)); break;
        }
    }

    std::string Shown() const { return Name(button.Picture().Pixel(0, 0)); }

    void Run(const std::vector<Expect>& sequence) {
        std::string trace;
        for (const Expect& e : sequence) {
            Do(e.step);
            // Builds a trace such as "enter, down" so a failure names the steps that led to it.
            trace += std::string(trace.empty() ? "" : ", ") + StepName(e.step);
            EXPECT_EQ(Shown(), e.shown) << "after " << trace;
            EXPECT_EQ(clicks, e.clicks) << "after " << trace;
        }
    }

    TForm form;
    TImgBtn button;
    int clicks = 0;
    std::string shownAtClick;
};

TEST_F(ImgBtnTest, StartsShowingPic) { EXPECT_EQ(Shown(), "Pic"); }

// Setting PicUp or PicDown stores the picture without showing it while the button is idle.
TEST_F(ImgBtnTest, SettingPicUpOrPicDownShowsNothingNew) {
    button.SetPicUp(Solid(kUp));
    button.SetPicDown(Solid(kDown));
    EXPECT_EQ(Shown(), "Pic");
    EXPECT_TRUE(button.PicUp().Pixel(0, 0) == kUp && button.PicDown().Pixel(0, 0) == kDown);
}

TEST_F(ImgBtnTest, ClickWhileHovered) {
    Run({{Step::Enter, "PicUp", 0}, {Step::Down, "PicDown", 0}, {Step::UpInside, "PicUp", 1}, {Step::Leave, "Pic", 1}});
}

// Leaving while pressed shows Pic, but the press is kept, so coming back shows PicDown and a
// release inside clicks.
TEST_F(ImgBtnTest, PressLeaveAndComeBackShowsPicDownAgain) {
    Run({{Step::Enter, "PicUp", 0},
         {Step::Down, "PicDown", 0},
         {Step::Leave, "Pic", 0},
         {Step::Enter, "PicDown", 0},
         {Step::UpInside, "PicUp", 1}});
}

// A release outside ends the press, so coming back shows PicUp rather than PicDown, and there is
// no click.
TEST_F(ImgBtnTest, ReleaseOutsideLeavesThePictureAndDoesNotClick) {
    Run({{Step::Enter, "PicUp", 0},
         {Step::Down, "PicDown", 0},
         {Step::Leave, "Pic", 0},
         {Step::UpOutside, "Pic", 0},
         {Step::Enter, "PicUp", 0},
         {Step::Leave, "Pic", 0}});
}

TEST_F(ImgBtnTest, ReleaseOutsideWhileStillHoveredDoesNotClick) {
    // The form still counts the pointer on the button, but the release point is off it.
    Run({{Step::Enter, "PicUp", 0}, {Step::Down, "PicDown", 0}, {Step::UpOutside, "PicUp", 0}});
}

TEST_F(ImgBtnTest, ReleaseWithoutPressDoesNotClick) {
    // A release needs an earlier press: the first UpInside does not click, and neither does the
    // second one after the click, because the click ended the press.
    Run({{Step::Enter, "PicUp", 0}, {Step::UpInside, "PicUp", 0}, {Step::Down, "PicDown", 0},
         {Step::UpInside, "PicUp", 1}, {Step::UpInside, "PicUp", 1}});
}

TEST_F(ImgBtnTest, PressWithoutHoverKeepsPic) {
    // A press while not hovered still shows Pic but is remembered, so entering shows PicDown and
    // the release clicks.
    Run({{Step::Down, "Pic", 0}, {Step::Enter, "PicDown", 0}, {Step::UpInside, "PicUp", 1}});
}

TEST_F(ImgBtnTest, ClickRunsBeforePicUpIsShownAgain) {
    Run({{Step::Enter, "PicUp", 0}, {Step::Down, "PicDown", 0}, {Step::UpInside, "PicUp", 1}});
    // OnClick runs while PicDown is still shown; PicUp appears only after it.
    EXPECT_EQ(shownAtClick, "PicDown");
}

TEST_F(ImgBtnTest, EventsComeAfterTheButtonsOwnHandling) {
    std::vector<std::string> log;
    auto record = [&](const char* name) {
        // Each handler keeps its own copy of name. The enter and leave messages carry 0,0, which
        // the expected log shows.
        return [&, name](const TWMMouse& msg) {
            log.push_back(std::string(name) + " " + Shown() + (button.Pressed() ? " pressed" : "") + " at " +
                          std::to_string(msg.XPos) + "," + std::to_string(msg.YPos));
        };
    };
    button.OnMouseEnter = record("enter");
    button.OnMouseDown = record("down");
    button.OnMouseUp = record("up");
    button.OnMouseLeave = record("leave");
    button.OnClick = [&] { log.push_back("click " + Shown()); };
    Do(Step::Enter);
    Do(Step::Down);
    Do(Step::UpInside);
    Do(Step::Leave);
    // Each event sees the state after the button's own handling, and the click comes before the up
    // event.
    const std::vector<std::string> expected = {"enter PicUp at 0,0", "down PicDown pressed at 3,2", "click PicDown",
                                               "up PicUp at 3,2", "leave Pic at 0,0"};
    EXPECT_EQ(log, expected);
}

TEST_F(ImgBtnTest, UnsupportedKeepsPicAndClicksButRaisesNoEvents) {
    int events = 0;
    auto count = [&](const TWMMouse&) { ++events; };
    button.OnMouseEnter = count;
    button.OnMouseLeave = count;
    button.OnMouseDown = count;
    button.OnMouseUp = count;
    // With Supported false, the picture never changes and no mouse events fire, yet a press and
    // release inside still clicks once.
    button.Supported = false;
    Run({{Step::Enter, "Pic", 0},
         {Step::Down, "Pic", 0},
         {Step::UpInside, "Pic", 1},
         {Step::Down, "Pic", 1},
         {Step::Leave, "Pic", 1},
         {Step::UpOutside, "Pic", 1}});
    EXPECT_EQ(events, 0);
    // Hover and press state are not kept either.
    EXPECT_FALSE(button.Hovered());
    EXPECT_FALSE(button.Pressed());
}

TEST_F(ImgBtnTest, SetPicShowsTheNewPicture) {
    const COLORREF other = RGB(9, 9, 9);
    // SetPic shows the new picture at once, unlike SetPicUp and SetPicDown.
    button.SetPic(Solid(other));
    EXPECT_EQ(button.Picture().Pixel(0, 0), other);
    EXPECT_EQ(button.Pic().Pixel(0, 0), other);
}

}  // namespace

namespace {

// START with the game folder missing: the click handler raises, the error reaches the window
// procedure's guard and a message box; the button must still have come up.
TEST_F(ImgBtnTest, AClickHandlerThatFailsStillReleasesTheButton) {
    button.OnClick = [this] {
        ++clicks;
        throw std::runtime_error("the game folder is missing");
    };
    Do(Step::Enter);
    Do(Step::Down);
    // Perform passes the handler's exception on to the caller, yet the press has already ended and
    // PicUp is shown.
    EXPECT_THROW(Do(Step::UpInside), std::runtime_error);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.Pressed());
    EXPECT_EQ(Shown(), "PicUp");
    // Hovering again after the box shows PicUp, not the pressed picture.
    Run({{Step::Leave, "Pic", 1}, {Step::Enter, "PicUp", 1}});
}

}  // namespace
