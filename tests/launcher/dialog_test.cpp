/*
 * Drives the launcher's settings dialog through its real windows. Each test starts the launcher,
 * mostly against a server that refuses connections, and opens form1 from the main window's
 * ImgBtn5. It then works the controls with clicks and window messages. The checks cover how
 * option.ini fills the controls, layout and colours, modality and dragging, and what Apply and
 * Cancel leave in option.ini, _settings.ini and the in-memory settings. Tests that open the dialog
 * first wait for the automatic run to end with WaitForRun(1).
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/Settings.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"
#include "tests/support/HttpServer.h"

namespace launcher_testing {
namespace {

using testing_support::ReadFileBytes;

// An absent key reads back as the literal default "(missing)", so a test can tell a missing key
// from an empty one. The API returns the count of characters copied without the terminator, so the
// string holds exactly the value.
std::string Value(const char* section, const char* key, const std::string& file) {
    char buffer[256];
    const DWORD length = GetPrivateProfileStringA(section, key, "(missing)", buffer, sizeof buffer, file.c_str());
    return std::string(buffer, length);
}

class SettingsDialog : public LauncherTest {
protected:
    SampleSite site;

    // A refused connection ends the automatic run at once with nothing fetched, so the test gets
    // the dialog without any update traffic.
    void StartWithRefusedServer() { Start(testing_support::RefusedBaseUrl() + "updater/c4/rus/"); }

    void OpenDialog() {
        Click(*fMain, fMain->ImgBtn5);
        // A failed ASSERT_TRUE here returns only from this helper, not from the test that called
        // it.
        ASSERT_TRUE(PumpUntil([&] { return form1->Visible(); }, 5000));
    }
};

// ColorBits=16 shows "16 Bit", RefreshRate=85 shows "85 hz" and PartyLooting=2 selects the third
// loot entry. The booleans are read without regard to case: False unchecks Low Detail and TRUE
// checks FullScreen.
TEST_F(SettingsDialog, HiddenAtStartAndLoadedFromTheOptionFile) {
    game.Write("system\\option.ini",
               "[Video]\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\nColorBits=16\r\nRefreshRate=85\r\n"
               "IsKeepMinFrameRate=False\r\nStartupFullScreen=TRUE\r\n[Game]\r\nPartyLooting=2\r\n");
    StartWithRefusedServer();
    EXPECT_FALSE(form1->Visible());
    EXPECT_EQ(form1->OptionFile(), game.Path() + "system\\option.ini");
    // Label7 reports a missing option file, so it stays hidden and the game controls stay enabled
    // when the file exists.
    EXPECT_FALSE(form1->Label7.Visible());
    EXPECT_TRUE(form1->ComboBox1.Enabled());
    EXPECT_EQ(form1->ComboBox1.Text(), "1024x768");
    EXPECT_EQ(form1->ComboBox2.Text(), "16 Bit");
    EXPECT_EQ(form1->ComboBox3.Text(), "85 hz");
    EXPECT_FALSE(form1->CheckBox1.Checked());
    EXPECT_TRUE(form1->CheckBox2.Checked());
    EXPECT_EQ(form1->ComboBox4.Text(), "Random including spoil");
    EXPECT_FALSE(form1->CheckBox3.Checked());
}

// Text that is neither boolean nor number falls back to each key's default, Low Detail checked and
// FullScreen unchecked, instead of failing the dialog's creation.
TEST_F(SettingsDialog, BadBooleanTextStillOpensTheLauncher) {
    game.Write("system\\option.ini", "[Video]\r\nIsKeepMinFrameRate=sometimes\r\nStartupFullScreen=often\r\n");
    // The closer keeps the text of any message box on this thread, so empty text after 300 ms of
    // pumping means no error box came up.
    MessageBoxCloser closer(GetCurrentThreadId());
    StartWithRefusedServer();
    Pump(300);
    EXPECT_EQ(closer.Text(), "") << "the dialog's creation failed";
    EXPECT_TRUE(form1->CheckBox1.Checked());
    EXPECT_FALSE(form1->CheckBox2.Checked());
    EXPECT_TRUE(fMain->Visible());
}

TEST_F(SettingsDialog, ControlsAtTheirPlacesWithTheirEntries) {
    StartWithRefusedServer();
    EXPECT_EQ(form1->ClientWidth(), 220);
    EXPECT_EQ(form1->ClientHeight(), 300);
    EXPECT_EQ(form1->Label6.Caption(), "Updater settings ");
    EXPECT_TRUE(form1->Label6.Bold());
    EXPECT_EQ(form1->CheckBox3.Caption(), "Create Backup before update");
    EXPECT_EQ(form1->Label5.Caption(), "Game settings ");
    EXPECT_EQ(form1->Label1.Caption(), "Resolution :");
    EXPECT_EQ(form1->Label2.Caption(), "Color quality :");
    EXPECT_EQ(form1->Label3.Caption(), "Refresh rate :");
    EXPECT_EQ(form1->Label4.Caption(), "Loot :");
    EXPECT_EQ(form1->CheckBox1.Caption(), "Low Detail");
    EXPECT_EQ(form1->CheckBox2.Caption(), "FullScreen");
    EXPECT_EQ(form1->SpeedButton1.Caption(), "Apply");
    EXPECT_EQ(form1->SpeedButton2.Caption(), "Cancel");
    EXPECT_EQ(form1->ComboBox1.ItemCount(), 5);
    EXPECT_EQ(form1->ComboBox1.Item(4), "1280x1024");
    EXPECT_EQ(form1->ComboBox4.Item(0), "Finders Keepers");
    EXPECT_EQ(form1->ComboBox3.Item(3), "100 hz");
    // Actual positions are read once, when the array is built, so a single loop can compare all of
    // them.
    struct Place {
        const char* name;
        int left, top, width;
        int actualLeft, actualTop, actualWidth;
    };
    const Place places[] = {
        {"ComboBox1", 100, 108, 93, form1->ComboBox1.Left(), form1->ComboBox1.Top(), form1->ComboBox1.Width()},
        {"ComboBox2", 100, 132, 93, form1->ComboBox2.Left(), form1->ComboBox2.Top(), form1->ComboBox2.Width()},
        {"ComboBox3", 100, 156, 93, form1->ComboBox3.Left(), form1->ComboBox3.Top(), form1->ComboBox3.Width()},
        {"ComboBox4", 66, 221, 127, form1->ComboBox4.Left(), form1->ComboBox4.Top(), form1->ComboBox4.Width()},
        {"CheckBox3", 31, 58, 169, form1->CheckBox3.Left(), form1->CheckBox3.Top(), form1->CheckBox3.Width()},
        {"CheckBox1", 100, 182, 97, form1->CheckBox1.Left(), form1->CheckBox1.Top(), form1->CheckBox1.Width()},
        {"CheckBox2", 100, 200, 97, form1->CheckBox2.Left(), form1->CheckBox2.Top(), form1->CheckBox2.Width()},
        {"SpeedButton1", 48, 256, 59, form1->SpeedButton1.Left(), form1->SpeedButton1.Top(), form1->SpeedButton1.Width()},
        {"SpeedButton2", 114, 256, 59, form1->SpeedButton2.Left(), form1->SpeedButton2.Top(), form1->SpeedButton2.Width()},
        {"Label6", 67, 42, 98, form1->Label6.Left(), form1->Label6.Top(), form1->Label6.Width()},
        // Right-aligned, ending where the list begins, with room for a wider face.
        {"Label4", 10, 224, 49, form1->Label4.Left(), form1->Label4.Top(), form1->Label4.Width()},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.actualLeft, p.left);
        EXPECT_EQ(p.actualTop, p.top);
        EXPECT_EQ(p.actualWidth, p.width);
    }
    EXPECT_EQ(form1->ComboBox1.Color(), RGB(0x2F, 0x3C, 0x53));
    EXPECT_EQ(form1->ComboBox4.FontColor(), RGB(0xCA, 0xCA, 0xCA));
    EXPECT_EQ(form1->CheckBox3.Color(), RGB(0x22, 0x35, 0x53));
    EXPECT_EQ(form1->Label1.FontColor(), RGB(0xCA, 0xCA, 0xCA));
    EXPECT_EQ(form1->SpeedButton1.FontColor(), RGB(0xE8, 0xE8, 0xE8));
    EXPECT_TRUE(form1->ComboBox1.Flat());
    EXPECT_FALSE(form1->ComboBox3.Flat());
}

TEST_F(SettingsDialog, SettingsDisablesTheMainWindowUntilCancel) {
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    // The main window is disabled while the dialog is shown, so the dialog acts as modal.
    EXPECT_FALSE(fMain->Enabled());
    // Centred over the main window.
    EXPECT_EQ(form1->Left(), fMain->Left() + (800 - 220) / 2);
    // With integer division the offsets are (800 - 220) / 2 = 290 and (599 - 300) / 2 = 149, for
    // an 800 by 599 main window and a 220 by 300 dialog.
    EXPECT_EQ(form1->Top(), fMain->Top() + (599 - 300) / 2);

    Click(*form1, form1->SpeedButton2);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));
    EXPECT_TRUE(fMain->Enabled());
}

TEST_F(SettingsDialog, DraggingTheSurfaceMovesTheDialog) {
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    const int left = form1->Left(), top = form1->Top();
    // A press at client point (12, 150) and a held-button move to (2, 175) shift the dialog by the
    // same (-10, +25).
    SendMessageA(form1->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 150));
    SendMessageA(form1->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2, 175));
    SendMessageA(form1->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 175));
    EXPECT_EQ(form1->Left(), left - 10);
    EXPECT_EQ(form1->Top(), top + 25);
    SendMessageA(form1->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(40, 40));
    EXPECT_EQ(form1->Left(), left - 10) << "moved after the release";
}

// Index 3 is "1280x960", and FullScreen starts unchecked because the file lacks StartupFullScreen.
// Both edits are still there after Cancel and reopening, so reopening does not reload option.ini.
TEST_F(SettingsDialog, CancelKeepsTheEditsForTheNextShowing) {
    const std::string options = "[Video]\r\nGamePlayViewportX=800\r\nGamePlayViewportY=600\r\n";
    game.Write("system\\option.ini", options);
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    ASSERT_EQ(form1->ComboBox1.Text(), "800x600");
    form1->ComboBox1.SetItemIndex(3);
    SendMessageA(form1->CheckBox2.Handle(), BM_CLICK, 0, 0);
    Click(*form1, form1->SpeedButton2);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));

    OpenDialog();
    EXPECT_EQ(form1->ComboBox1.Text(), "1280x960");
    EXPECT_TRUE(form1->CheckBox2.Checked());
    EXPECT_EQ(game.Read("system\\option.ini"), options) << "Cancel wrote the option file";
}

// Index 4 writes 1280 and 1024, colour index 0 writes 32, and refresh index 1 writes 75. Low
// Detail is never touched, so it keeps its default of checked and is written "true". Gamma, which
// the dialog does not handle, survives.
TEST_F(SettingsDialog, ApplyWritesTheOptionFileAndTheBackupChoice) {
    game.Write("system\\option.ini", "[Video]\r\nGamePlayViewportX=800\r\nGamePlayViewportY=600\r\nGamma=3\r\n");
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    form1->ComboBox1.SetItemIndex(4);
    form1->ComboBox2.SetItemIndex(0);
    form1->ComboBox3.SetItemIndex(1);
    form1->ComboBox4.SetItemIndex(-1);
    SendMessageA(form1->CheckBox3.Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(form1->CheckBox3.Checked());
    Click(*form1, form1->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));
    EXPECT_TRUE(fMain->Enabled());

    const std::string optionFile = game / "system\\option.ini";
    EXPECT_EQ(Value("Video", "GamePlayViewportX", optionFile), "1280");
    EXPECT_EQ(Value("Video", "GamePlayViewportY", optionFile), "1024");
    EXPECT_EQ(Value("Video", "ColorBits", optionFile), "32");
    EXPECT_EQ(Value("Video", "RefreshRate", optionFile), "75");
    EXPECT_EQ(Value("Video", "IsKeepMinFrameRate", optionFile), "true");
    EXPECT_EQ(Value("Video", "StartupFullScreen", optionFile), "false");
    EXPECT_EQ(Value("Game", "PartyLooting", optionFile), "-1");
    EXPECT_EQ(Value("Video", "Gamma", optionFile), "3");
    EXPECT_EQ(Value("main", "CreateBackup", game / "_settings.ini"), "1");
    EXPECT_EQ(fMain->Settings->at(Setting::CreateBackup), "1");
}

// Without the game's option file the dialog says so and Apply still keeps the updater's own
// choice; the option file is not made.
TEST_F(SettingsDialog, WithoutTheOptionFileSaysSoAndApplyKeepsTheBackupChoice) {
    // With no option.ini, the game controls are disabled and Label7 names the relative path. The
    // backup box, which belongs to the updater's settings, stays usable.
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    EXPECT_TRUE(form1->Label7.Visible());
    EXPECT_EQ(form1->Label7.Caption(), "system\\option.ini not found");
    EXPECT_FALSE(form1->ComboBox1.Enabled());
    EXPECT_FALSE(form1->CheckBox2.Enabled());
    EXPECT_TRUE(form1->CheckBox3.Enabled());
    SendMessageA(form1->CheckBox3.Handle(), BM_CLICK, 0, 0);
    Click(*form1, form1->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));
    EXPECT_TRUE(fMain->Enabled());
    EXPECT_EQ(fMain->Settings->at(Setting::CreateBackup), "1");
    EXPECT_FALSE(game.Exists("system\\option.ini"));
    EXPECT_EQ(Value("main", "CreateBackup", game / "_settings.ini"), "1");
}

TEST_F(SettingsDialog, UnwritableOptionFileShowsTheErrorAndStaysOpen) {
    game.Write("system\\option.ini", "[Video]\r\n");
    StartWithRefusedServer();
    ASSERT_TRUE(WaitForRun(1));
    OpenDialog();
    const std::string optionFile = game / "system\\option.ini";
    // The game holds the file open without sharing it.
    const HANDLE held = CreateFileA(optionFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        MessageBoxCloser closer(GetCurrentThreadId());
        Click(*form1, form1->SpeedButton1);
        // Up to 10 s is allowed for the error box, whose text must hold the full path of the file
        // that could not be written.
        ASSERT_TRUE(PumpUntil([&] { return !closer.Text().empty(); }, 10000));
        EXPECT_NE(closer.Text().find(optionFile), std::string::npos) << closer.Text();
    }
    CloseHandle(held);
    Pump(200);
    // After the failed write the dialog stays open and the main window stays disabled, leaving
    // Cancel as the way out.
    EXPECT_TRUE(form1->Visible());
    EXPECT_FALSE(fMain->Enabled());
    Click(*form1, form1->SpeedButton2);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));
    EXPECT_TRUE(fMain->Enabled());
}

// The first run, with backups off, replaces a.dat and makes no backup. After Apply with the backup
// box checked, a Full Check (ImgBtn2) replaces it again and keeps the old contents under
// backup\system\a.dat.
TEST_F(SettingsDialog, CheckedBackupMakesTheNextRunKeepBackups) {
    site.Publish("system\\a.dat", "new contents");
    // A revision-0 list with a.dat in its first group makes each run check that file, so both runs
    // replace it.
    site.PublishList(0, {"system\\a.dat"}, {});
    game.Write("system\\a.dat", "old contents");
    game.Write("system\\option.ini", "[Video]\r\n");
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(game.Read("system\\a.dat"), "new contents");
    EXPECT_FALSE(game.Exists("backup\\system\\a.dat")) << "backups are off at start";

    game.Write("system\\a.dat", "old contents");
    OpenDialog();
    SendMessageA(form1->CheckBox3.Handle(), BM_CLICK, 0, 0);
    Click(*form1, form1->SpeedButton1);
    ASSERT_TRUE(PumpUntil([&] { return !form1->Visible(); }, 5000));

    Click(*fMain, fMain->ImgBtn2);
    ASSERT_TRUE(WaitForRun(2));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_EQ(game.Read("system\\a.dat"), "new contents");
    EXPECT_EQ(game.Read("backup\\system\\a.dat"), "old contents");
}

}  // namespace
}  // namespace launcher_testing
