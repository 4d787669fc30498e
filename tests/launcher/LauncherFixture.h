#pragma once
// The launcher's two windows made in the test's own process, in a game folder of their own
// (entered as the current directory), with the settings a test chooses: the built-in list but
// for the update server, which is a loopback one.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/Frm2.h"
#include "launcher/UnitMain.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"
#include "ui/Application.h"

namespace launcher_testing {

// What the window showed at one status step of a run.
struct StatusSeen {
    std::string status;
    bool startVisible;
    bool fullCheckVisible;
    bool settingsEnabled;
};

// The main window with every step of a run noted, for looking at the window mid-run.
class ObservedMain : public TFMain {
public:
    using TFMain::TFMain;

    void ShowStatus(const std::string& status) override;
    void SetFileProgress(int32_t value) override;
    void UnlockButtons() override;

    std::vector<StatusSeen> Seen;
    int RunsEnded = 0;
    // Called after each status step has taken effect, while the worker waits.
    std::function<void(const std::string& status)> AfterStatus;
    std::function<void()> AfterFileProgress;
};

class LauncherTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Makes the main window and then the dialog, as the program does, and shows the main one.
    void Start(const std::string& updateUrl);

    // Dispatches messages until done() holds or the time is up; returns done(). Notes WM_QUIT.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds = 20000);
    void Pump(int milliseconds);
    // Waits for run number n (counted from 1) to give the buttons back.
    bool WaitForRun(int n);

    // A left click in the middle of a control, through the form's own mouse messages.
    static void Click(TForm& form, const TControl& control);

    testing_support::TempDir game;
    testing_support::ScopedCurrentDir enter{game.Path()};
    TStringList settings;
    std::unique_ptr<TApplication> application;
    ObservedMain* fMain = nullptr;
    TForm1* form1 = nullptr;
    bool quitPosted = false;
    std::string shortcut;
};

// Closes the first message box that shows up on the given thread and keeps its text.
class MessageBoxCloser {
public:
    explicit MessageBoxCloser(DWORD threadId);
    ~MessageBoxCloser();
    MessageBoxCloser(const MessageBoxCloser&) = delete;
    MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;

    // Empty until a box was closed.
    std::string Text() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace launcher_testing
