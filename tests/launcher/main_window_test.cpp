#include <windows.h>
#include <exdispid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "launcher/Settings.h"
#include "launcher/Shortcut.h"
#include "platform/Files.h"
#include "tests/launcher/BrowserEvents.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/launcher/SampleSite.h"
#include "tests/support/HttpServer.h"

namespace launcher_testing {
namespace {

using testing_support::ReadFileBytes;

class MainWindow : public LauncherTest {
protected:
    SampleSite site;

    void PublishSample(int revision = 1) {
        site.Publish("system\\a.dat", std::string(5000, 'a'));
        site.Publish("b.dat", "the second file");
        site.Publish("maps\\c.dat", std::string(3000, 'c'));
        site.PublishList(revision, {"system\\a.dat", "b.dat"}, {"maps\\c.dat"});
    }

    std::string ExeFolder() const {
        return platform::ParentDirectory(OwnProgramPath());
    }
};

TEST_F(MainWindow, BorderlessCentredAndCutToTheSkin) {
    PublishSample();
    Start(site.BaseUrl());
    RECT bounds;
    ASSERT_TRUE(GetWindowRect(fMain->Handle(), &bounds));
    EXPECT_EQ(bounds.right - bounds.left, 800);
    EXPECT_EQ(bounds.bottom - bounds.top, 599);
    EXPECT_EQ(bounds.left, (GetSystemMetrics(SM_CXSCREEN) - 800) / 2);
    EXPECT_EQ(bounds.top, (GetSystemMetrics(SM_CYSCREEN) - 599) / 2);
    EXPECT_EQ(GetWindowLongA(fMain->Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);

    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(fMain->Handle(), shape), ERROR) << "FormCreate gave the window no shape";
    // The top-left pixel has the key colour by definition: it is always cut away.
    EXPECT_FALSE(PtInRegion(shape, 0, 0));
    EXPECT_TRUE(PtInRegion(shape, 400, 300));
    DeleteObject(shape);
}

TEST_F(MainWindow, ControlsAtTheirPlaces) {
    PublishSample();
    Start(site.BaseUrl());
    struct Place {
        const char* name;
        const TControl& control;
        RECT expected;  // left, top, width, height
        bool visible;
    };
    const Place places[] = {
        {"Image1", fMain->Image1, {0, 0, 800, 599}, false},
        {"Gauge1", fMain->Gauge1, {127, 531, 430, 5}, true},
        {"Gauge2", fMain->Gauge2, {127, 546, 430, 5}, true},
        {"Label1", fMain->Label1, {41, 526, 85, 13}, true},
        {"Label2", fMain->Label2, {41, 540, 85, 13}, true},
        {"Label3", fMain->Label3, {128, 512, 429, 13}, true},
        {"Label4", fMain->Label4, {128, 553, 429, 13}, true},
        {"ImgBtn1", fMain->ImgBtn1, {686, 485, 96, 99}, true},
        {"ImgBtn2", fMain->ImgBtn2, {575, 506, 101, 27}, true},
        {"ImgBtn3", fMain->ImgBtn3, {575, 535, 101, 27}, true},
        {"ImgBtn4", fMain->ImgBtn4, {768, 15, 20, 20}, true},
        {"Image2", fMain->Image2, {7, 36, 6, 444}, false},
        {"Image3", fMain->Image3, {13, 36, 779, 7}, false},
        {"Image4", fMain->Image4, {784, 43, 8, 444}, false},
        {"ImgBtn5", fMain->ImgBtn5, {715, 18, 52, 15}, true},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.control.Left(), p.expected.left);
        EXPECT_EQ(p.control.Top(), p.expected.top);
        EXPECT_EQ(p.control.Width(), p.expected.right);
        EXPECT_EQ(p.control.Height(), p.expected.bottom);
        EXPECT_EQ(p.control.Visible(), p.visible);
    }
    // Every control shows a picture of its own size.
    for (const TImgBtn* button : {&fMain->ImgBtn1, &fMain->ImgBtn2, &fMain->ImgBtn3, &fMain->ImgBtn4, &fMain->ImgBtn5}) {
        for (const TPicture* picture : {&button->Pic(), &button->PicUp(), &button->PicDown()}) {
            EXPECT_EQ(picture->Width(), button->Width());
            EXPECT_EQ(picture->Height(), button->Height());
        }
    }
    for (const TImage* image : {&fMain->Image1, &fMain->Image2, &fMain->Image3, &fMain->Image4}) {
        EXPECT_EQ(image->Picture().Width(), image->Width());
        EXPECT_EQ(image->Picture().Height(), image->Height());
    }
    EXPECT_EQ(fMain->Label1.Caption(), "File Download");
    EXPECT_EQ(fMain->Label2.Caption(), "Total Progress");
    EXPECT_EQ(fMain->Label3.Caption(), "... Loading ...");
    EXPECT_EQ(fMain->Label3.Alignment(), TAlignment::taCenter);
    EXPECT_EQ(fMain->Label4.Caption(), "");
    EXPECT_EQ(fMain->Label4.Alignment(), TAlignment::taCenter);
    EXPECT_EQ(fMain->Label1.FontColor(), RGB(0x85, 0x9D, 0xB3));
    EXPECT_EQ(fMain->Label3.FontColor(), RGB(0x5E, 0x7F, 0x8F));
    EXPECT_EQ(fMain->Gauge1.ForeColor(), RGB(0x3E, 0x5B, 0x96));
    EXPECT_EQ(fMain->Gauge2.ForeColor(), RGB(0x8E, 0x41, 0x49));
    EXPECT_EQ(fMain->Gauge1.BackColor(), RGB(0, 0, 0));
    EXPECT_EQ(fMain->Gauge1.Progress(), 0);
    EXPECT_EQ(fMain->Gauge2.Progress(), 0);

    EXPECT_FALSE(fMain->Panel1.Visible());
    EXPECT_EQ(fMain->Panel1.Left(), 12);
    EXPECT_EQ(fMain->Panel1.Top(), 42);
    EXPECT_EQ(fMain->Panel1.Width(), 774);
    EXPECT_EQ(fMain->Panel1.Height(), 439);
    ASSERT_NE(fMain->WebBrowser1, nullptr) << "the system's browser control is missing";
    EXPECT_EQ(GetParent(fMain->WebBrowser1->Window()), fMain->Panel1.Handle());
}

TEST_F(MainWindow, StartMakesSettingsAndShortcutFromTheGameFolder) {
    PublishSample();
    Start(site.BaseUrl());
    ASSERT_NE(fMain->Settings, nullptr);
    EXPECT_EQ(fMain->Settings->at(Setting::GameDir), game.Path());
    EXPECT_EQ(fMain->Settings->at(Setting::UpdateUrl), site.BaseUrl());
    EXPECT_TRUE(std::filesystem::exists(shortcut)) << shortcut;
}

TEST_F(MainWindow, AutomaticRunUpdatesTheFilesOneSecondAfterStart) {
    PublishSample();
    Start(site.BaseUrl());
    // Before any message is pumped the timer cannot have fired, however slow the machine; a
    // check after a fixed pause would fail whenever creating the window took most of a second.
    EXPECT_EQ(site.ListRequests(), 0) << "the run started before the timer";
    EXPECT_EQ(fMain->Label3.Caption(), "... Loading ...");
    EXPECT_TRUE(fMain->Timer1.Enabled());

    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_EQ(game.Read("system\\a.dat"), std::string(5000, 'a'));
    EXPECT_EQ(game.Read("b.dat"), "the second file");
    // The list's revision 1 is newer than the built-in 0: the normal files came too.
    EXPECT_EQ(game.Read("maps\\c.dat"), std::string(3000, 'c'));
    EXPECT_FALSE(game.Exists("files.lst"));
    EXPECT_FALSE(game.Exists("backup"));

    // During the run START and Full Check were hidden and Settings disabled.
    ASSERT_GE(fMain->Seen.size(), 4u);
    for (const StatusSeen& seen : fMain->Seen) {
        SCOPED_TRACE(seen.status);
        EXPECT_FALSE(seen.startVisible);
        EXPECT_FALSE(seen.fullCheckVisible);
        EXPECT_FALSE(seen.settingsEnabled);
    }
    EXPECT_EQ(fMain->Seen.front().status, "Downloading updates list");
    EXPECT_TRUE(fMain->ImgBtn1.Visible());
    EXPECT_TRUE(fMain->ImgBtn2.Visible());
    EXPECT_TRUE(fMain->ImgBtn5.Enabled());
    EXPECT_FALSE(fMain->Timer1.Enabled()) << "the timer fires once";
    // The total gauge went over the three files and was set back; the file gauge holds the last one.
    EXPECT_EQ(fMain->Gauge2.MaxValue(), 2);
    EXPECT_EQ(fMain->Gauge2.Progress(), 0);
    EXPECT_EQ(fMain->Gauge1.MaxValue(), static_cast<int32_t>(site.ArchiveSize("maps\\c.dat")));
    EXPECT_EQ(site.ListRequests(), 1);
}

TEST_F(MainWindow, UnreachableServerEndsOnUpdateFailedWithTheButtonsBack) {
    Start(testing_support::RefusedBaseUrl() + "updater/c4/rus/");
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "Update Failed");
    EXPECT_TRUE(fMain->ImgBtn1.Visible());
    EXPECT_TRUE(fMain->ImgBtn2.Visible());
    EXPECT_TRUE(fMain->ImgBtn5.Enabled());
}

// After "Update Failed" the line under the gauges says why, in a few words, and where the rest
// is; the next run that goes well takes it away.
TEST_F(MainWindow, AFailedRunSaysWhyUnderTheStatus) {
    struct Case { const char* what; bool refused; const char* reason; };
    const Case cases[] = {
        {"the server refuses connections", true, "Server unreachable: see torvane.log"},
        {"a file the server lacks", false, "system/l2.exe failed on every server: see torvane.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another program in its place on the server: no host has the listed one.
        site.PublishSwapped("system\\l2.exe", "the game program", "another program");
        site.PublishList(1, {"system\\l2.exe"}, {});
        Start(c.refused ? testing_support::RefusedBaseUrl() + "updater/c4/rus/" : site.BaseUrl());
        ASSERT_TRUE(WaitForRun(1));
        EXPECT_EQ(fMain->Label3.Caption(), "Update Failed");
        EXPECT_EQ(fMain->Label4.Caption(), c.reason);
        EXPECT_TRUE(fMain->Label4.Visible());
        const std::string log = game.Read("torvane.log");
        EXPECT_NE(log.find("failed: "), std::string::npos) << log;

        site.Publish("system\\l2.exe", "the game program");
        site.PublishList(1, {"system\\l2.exe"}, {});
        if (!c.refused) {
            Click(*fMain, fMain->ImgBtn2);
            ASSERT_TRUE(WaitForRun(2));
            EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
            EXPECT_EQ(fMain->Label4.Caption(), "");
        }
        application.reset();
        fMain = nullptr;
        std::filesystem::remove(game / "torvane.log");
    }
}

// A run with nothing to download ends on words of its own, never on an empty line; the first
// run after the launcher replaced itself says so too.
TEST_F(MainWindow, TheStatusLineIsNeverBlank) {
    for (const bool selfUpdated : {false, true}) {
        SCOPED_TRACE(selfUpdated ? "restarted by the self-update" : "started by the player");
        PublishSample(0);
        std::filesystem::remove(game / "maps\\c.dat");
        game.Write("system\\a.dat", std::string(5000, 'a'));
        game.Write("b.dat", "the second file");
        Start(site.BaseUrl());
        fMain->SelfUpdated = selfUpdated;
        std::vector<std::string> shown;
        fMain->AfterStatus = [&](const std::string&) { shown.push_back(fMain->Label3.Caption()); };
        ASSERT_TRUE(WaitForRun(1));
        EXPECT_EQ(fMain->Label3.Caption(), selfUpdated ? TFMain::UpdatedUpToDate : TFMain::UpToDate);
        ASSERT_FALSE(shown.empty());
        for (const std::string& caption : shown)
            EXPECT_NE(caption, "") << "a blank status line during the run";
        // A later run says only what it found.
        Click(*fMain, fMain->ImgBtn2);
        ASSERT_TRUE(WaitForRun(2));
        EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
        application.reset();
        fMain = nullptr;
    }
}

// The log names the launcher's build on each run's first line, and files the folder lacked as
// added.
TEST_F(MainWindow, TheRunLogNamesTheBuildAndTheFilesAdded) {
    PublishSample();
    game.Write("b.dat", "an old second file");
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    const std::string log = game.Read("torvane.log");
    const std::string first = log.substr(0, log.find("\r\n"));
    EXPECT_NE(first.find(std::string(" launcher ") + TORVANE_VERSION), std::string::npos) << first;
    EXPECT_NE(log.find("\r\nadded: system\\a.dat\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nreplaced: b.dat\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nadded: maps\\c.dat\r\n"), std::string::npos) << log;
}

TEST_F(MainWindow, FullCheckQueuesTheNormalFiles) {
    PublishSample(0);  // the installed revision: the automatic run checks only the critical files
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_TRUE(game.Exists("system\\a.dat"));
    EXPECT_FALSE(game.Exists("maps\\c.dat"));

    Click(*fMain, fMain->ImgBtn2);
    ASSERT_TRUE(WaitForRun(2));
    EXPECT_EQ(fMain->Label3.Caption(), "All the files have been updated");
    EXPECT_EQ(game.Read("maps\\c.dat"), std::string(3000, 'c'));
    EXPECT_EQ(site.ListRequests(), 2);
}

TEST_F(MainWindow, StartRunsTheGameAndClosesTheWindow) {
    PublishSample();
    std::filesystem::create_directories(game / "system");
    ASSERT_TRUE(CopyFileA((ExeFolder() + "\\launcher_fake_game.exe").c_str(), (game / "system\\l2.exe").c_str(), FALSE));
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));

    Click(*fMain, fMain->ImgBtn1);
    ASSERT_TRUE(PumpUntil([&] { return game.Exists("system\\started.txt"); }));
    // Started in its own folder.
    EXPECT_EQ(ReadFileBytes(game / "system\\started.txt"), game.Path() + "system");
    EXPECT_FALSE(fMain->Visible());
    EXPECT_TRUE(quitPosted || PumpUntil([&] { return quitPosted; }, 2000)) << "the message loop goes on";
    EXPECT_EQ(fMain->Settings, nullptr) << "FormClose frees the settings";
}

// A START that brings up no game must not look like one that did: the window stays, and says
// which file is wrong and what repairs it.
TEST_F(MainWindow, StartWithTheGameProgramMissingOrBrokenSaysSoAndStaysOpen) {
    struct Case { const char* what; const char* program; const char* said; };
    const Case cases[] = {
        {"missing", nullptr, "is missing"},
        {"not a program", "plain text, no program", "cannot be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishSample();
        std::filesystem::create_directories(game / "system");
        Start(site.BaseUrl());
        ASSERT_TRUE(WaitForRun(1));
        std::filesystem::remove(game / "system\\l2.exe");
        if (c.program)
            testing_support::WriteFileBytes(game / "system\\l2.exe", c.program);
        const std::string before = platform::CurrentDirectory();

        MessageBoxCloser closer(GetCurrentThreadId());
        Click(*fMain, fMain->ImgBtn1);
        ASSERT_TRUE(PumpUntil([&] { return !closer.Text().empty(); }, 10000));
        EXPECT_NE(closer.Text().find(game.Path() + "system\\l2.exe " + c.said), std::string::npos) << closer.Text();
        EXPECT_NE(closer.Text().find("Full Check"), std::string::npos) << closer.Text();
        Pump(200);
        EXPECT_TRUE(fMain->Visible());
        EXPECT_FALSE(quitPosted);
        EXPECT_NE(fMain->Settings, nullptr);
        // A Full Check afterwards still works in the game folder.
        EXPECT_EQ(platform::CurrentDirectory(), before);
        application.reset();
        fMain = nullptr;
    }
}

// Right after a Full Check that ended well another one would change nothing: START does not
// send the player there again.
TEST_F(MainWindow, StartRightAfterAFullCheckOffersNoOtherOne) {
    site.Publish("system\\l2.exe", "plain text, no program");
    site.PublishList(0, {"system\\l2.exe"}, {});
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    std::filesystem::remove(game / "system\\l2.exe");
    Click(*fMain, fMain->ImgBtn2);
    ASSERT_TRUE(WaitForRun(2));
    ASSERT_EQ(game.Read("system\\l2.exe"), "plain text, no program") << "the Full Check restored it";

    MessageBoxCloser closer(GetCurrentThreadId());
    Click(*fMain, fMain->ImgBtn1);
    ASSERT_TRUE(PumpUntil([&] { return !closer.Text().empty(); }, 10000));
    EXPECT_NE(closer.Text().find("cannot be started"), std::string::npos) << closer.Text();
    EXPECT_EQ(closer.Text().find("Press Full Check"), std::string::npos) << closer.Text();
    EXPECT_NE(closer.Text().find("The Full Check that just ran"), std::string::npos) << closer.Text();
    EXPECT_TRUE(fMain->Visible());
}

TEST_F(MainWindow, StartWithoutTheGameFolderShowsTheErrorAndStaysOpen) {
    PublishSample();
    Start(site.BaseUrl());
    ASSERT_TRUE(WaitForRun(1));
    std::filesystem::remove_all(game / "system");

    MessageBoxCloser closer(GetCurrentThreadId());
    Click(*fMain, fMain->ImgBtn1);
    ASSERT_TRUE(PumpUntil([&] { return !closer.Text().empty(); }, 10000));
    EXPECT_NE(closer.Text().find(game.Path() + "system"), std::string::npos) << closer.Text();
    Pump(200);
    EXPECT_TRUE(fMain->Visible());
    EXPECT_FALSE(quitPosted);
    EXPECT_NE(fMain->Settings, nullptr);
}

TEST_F(MainWindow, CancelAndCloseButtonsCloseTheWindow) {
    for (TImgBtn TFMain::*button : {&TFMain::ImgBtn3, &TFMain::ImgBtn4}) {
        Start(testing_support::RefusedBaseUrl() + "updater/c4/rus/");
        ASSERT_TRUE(WaitForRun(1));
        quitPosted = false;
        Click(*fMain, (*fMain).*button);
        ASSERT_TRUE(PumpUntil([&] { return quitPosted; }, 5000));
        EXPECT_FALSE(fMain->Visible());
        application.reset();
        fMain = nullptr;
    }
}

TEST_F(MainWindow, ClosedWithinTheFirstSecondStartsNoRun) {
    PublishSample();
    Start(site.BaseUrl());
    Click(*fMain, fMain->ImgBtn3);
    ASSERT_TRUE(PumpUntil([&] { return quitPosted; }, 5000));
    Pump(1500);
    EXPECT_EQ(site.ListRequests(), 0);
    EXPECT_TRUE(fMain->Seen.empty());
}

// The window opens its news page under the news rule: the page's own origin and nothing else,
// no scripts (the page comes over plain http, and the operator has not asked for them).
TEST_F(MainWindow, TheNewsWindowShowsOnlyTheNewsOrigin) {
    PublishSample();
    Start(site.BaseUrl());
    ASSERT_NE(fMain->WebBrowser1, nullptr);
    ASSERT_TRUE(WaitForRun(1));  // the first second is over: the page has been opened
    using namespace browser_events;
    WebBrowserHost& browser = *fMain->WebBrowser1;
    const auto navigates = [&](const std::wstring& url) {
        return !FireBeforeNavigate2(browser.EventSink(), browser.Control(), url).cancelled;
    };
    EXPECT_TRUE(navigates(Wide(site.BaseUrl() + "index.html")));
    EXPECT_TRUE(navigates(Wide(site.BaseUrl() + "news/2.html")));
    EXPECT_FALSE(navigates(L"file:///C:/Windows/win.ini"));
    EXPECT_FALSE(navigates(L"javascript:alert(1)"));
    EXPECT_TRUE(FireFileDownload(browser.EventSink(), false).cancelled);
    EXPECT_TRUE(AmbientDownloadControl(browser.ClientSite()) & DLCTL_NO_SCRIPTS);
}

TEST_F(MainWindow, NavigateComplete2ShowsTheNewsFrame) {
    PublishSample();
    Start(site.BaseUrl());
    ASSERT_NE(fMain->WebBrowser1, nullptr);
    EXPECT_FALSE(fMain->Panel1.Visible());

    // What the control passes: NavigateComplete2(pDisp, URL), arguments last first.
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(L"http://127.0.0.1/updater/c4/rus/index.html");
    VARIANT arguments[2];
    VariantInit(&arguments[0]);
    arguments[0].vt = VT_BYREF | VT_VARIANT;
    arguments[0].pvarVal = &url;
    VariantInit(&arguments[1]);
    arguments[1].vt = VT_DISPATCH;
    arguments[1].pdispVal = nullptr;
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    EXPECT_EQ(fMain->WebBrowser1->EventSink()->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, LOCALE_USER_DEFAULT,
                                                       DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr),
              S_OK);
    VariantClear(&url);

    EXPECT_TRUE(fMain->Panel1.Visible());
    EXPECT_TRUE(fMain->Image2.Visible());
    EXPECT_TRUE(fMain->Image3.Visible());
    EXPECT_TRUE(fMain->Image4.Visible());
    ASSERT_TRUE(WaitForRun(1));
    EXPECT_TRUE(fMain->Panel1.Visible()) << "the news frame stays shown";
}

TEST_F(MainWindow, DraggingTheSurfaceMovesTheWindow) {
    PublishSample();
    Start(site.BaseUrl());
    const int left = fMain->Left(), top = fMain->Top();
    SendMessageA(fMain->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
    SendMessageA(fMain->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(430, 320));
    EXPECT_EQ(fMain->Left(), left + 30);
    EXPECT_EQ(fMain->Top(), top + 20);
    SendMessageA(fMain->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(430, 320));
    SendMessageA(fMain->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(480, 360));
    EXPECT_EQ(fMain->Left(), left + 30) << "moved after the release";
    EXPECT_EQ(fMain->Top(), top + 20);
}

// Bytes that bzip2 cannot shrink: an archive as large as the file.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// What a run leaves only while it goes: working files, and archives no later run can continue
// (those without their resume record).
std::vector<std::string> WorkingFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string();
        const auto endsWith = [&](const std::string& suffix) {
            return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        if (endsWith(".torvane-part") || (endsWith(".bz2") && !std::filesystem::exists(name + ".torvane-resume")))
            found.push_back(name);
    }
    return found;
}

TEST_F(MainWindow, ClosingMidDownloadStopsTheRunAndLeavesNoWorkingFiles) {
    site.Publish("system\\a.dat", Noise(300000, 1));
    // Large enough to be fetched into a file, held before the run writes its resume record.
    site.Publish("system\\b.dat", Noise(600000, 2));
    site.PublishList(1, {"system\\a.dat", "system\\b.dat"}, {});
    site.PauseHalfway("system\\b.dat");
    Start(site.BaseUrl());
    fMain->CloseWait = std::chrono::seconds(30);  // a slow machine must not make the test fail
    bool halfway = false;
    fMain->AfterFileProgress = [&] {
        halfway = halfway || (fMain->Label3.Caption() == "Downloading system\\b.dat" && fMain->Gauge1.Progress() > 0);
    };
    ASSERT_TRUE(PumpUntil([&] { return halfway; }));
    ASSERT_TRUE(game.Exists("system/b.dat.bz2"));
    ASSERT_FALSE(game.Exists("system/b.dat.bz2.torvane-resume"));

    // The held answer goes on only while closing is under way, for the run to see that it was
    // stopped; closing returns once the run is over.
    std::atomic<bool> closing{false}, closed{false};
    const TNotifyEvent formClose = fMain->OnClose;
    fMain->OnClose = [&] {
        closing = true;
        formClose();
        closing = false;
    };
    std::thread resumer([&] {
        while (!closing && !closed)
            Sleep(5);
        site.Resume();
    });
    Click(*fMain, fMain->ImgBtn3);
    closed = PumpUntil([&] { return quitPosted; }, 60000);
    const std::vector<std::string> left = WorkingFilesBelow(game.Path());
    closed = true;
    resumer.join();
    ASSERT_TRUE(closed);
    // Nothing the run started is left half done.
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_FALSE(game.Exists("files.lst"));
    EXPECT_EQ(game.Read("system/a.dat"), Noise(300000, 1));
    application.reset();
    fMain = nullptr;
}

}  // namespace
}  // namespace launcher_testing
