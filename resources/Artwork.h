#pragma once
// Names of the BITMAP resources in torvane.rc, for TPicture::FromResource.
namespace artwork {

constexpr const char* MainSkin = "MAIN_SKIN";      // 800 x 599, the main window
constexpr const char* DialogSkin = "DIALOG_SKIN";  // 220 x 300, the settings dialog
constexpr const char* FrameLeft = "FRAME_LEFT";    // 6 x 444 at 7,36
constexpr const char* FrameTop = "FRAME_TOP";      // 779 x 7 at 13,36
constexpr const char* FrameRight = "FRAME_RIGHT";  // 8 x 444 at 784,43

// The three pictures of a button: normal (Pic), hovered (PicUp), pressed (PicDown).
struct ButtonArt {
    const char* normal;
    const char* hover;
    const char* down;
};
constexpr ButtonArt Start{"START_NORMAL", "START_HOVER", "START_DOWN"};                  // 96 x 99 at 686,485
constexpr ButtonArt FullCheck{"FULLCHECK_NORMAL", "FULLCHECK_HOVER", "FULLCHECK_DOWN"};  // 101 x 27 at 575,506
constexpr ButtonArt Cancel{"CANCEL_NORMAL", "CANCEL_HOVER", "CANCEL_DOWN"};              // 101 x 27 at 575,535
constexpr ButtonArt Close{"CLOSE_NORMAL", "CLOSE_HOVER", "CLOSE_DOWN"};                  // 20 x 20 at 768,15
constexpr ButtonArt Settings{"SETTINGS_NORMAL", "SETTINGS_HOVER", "SETTINGS_DOWN"};      // 52 x 15 at 715,18

}  // namespace artwork
