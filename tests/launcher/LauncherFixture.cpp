/*
 * Implements the launcher test fixture. ObservedMain calls through to TFMain's status, progress
 * and unlock steps, records each status together with the button states at that moment, and counts
 * UnlockButtons calls as ended runs. LauncherTest builds the application and forms with per-test
 * settings, pumps the test thread's messages until a condition holds or time runs out, and in
 * TearDown waits for started runs to end before the windows go. MessageBoxCloser watches a thread
 * from a second thread, takes the first visible dialog's text and presses OK on it once.
 */
#include "tests/launcher/LauncherFixture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "launcher/Settings.h"
#include "launcher/Shortcut.h"
#include "platform/Files.h"

namespace launcher_testing {

void ObservedMain::ShowStatus(const std::string& status) {
    TFMain::ShowStatus(status);
    // Recorded after the base call, so the button states are the ones that step left.
    Seen.push_back({status, ImgBtn1.Visible(), ImgBtn2.Visible(), ImgBtn5.Enabled()});
    if (AfterStatus)
        AfterStatus(status);
}

void ObservedMain::SetFileProgress(int32_t value) {
    TFMain::SetFileProgress(value);
    if (AfterFileProgress)
        AfterFileProgress();
}

void ObservedMain::UnlockButtons() {
    TFMain::UnlockButtons();
    // Each UnlockButtons call counts as one ended run for WaitForRun and TearDown.
    ++RunsEnded;
}

void LauncherTest::Start(const std::string& updateUrl) {
    settings = MakeSettings(platform::CurrentDirectory(), updateUrl);
    // Tests run side by side: each makes a shortcut of its own name.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test name keep each test's .lnk file apart, as "Torvane <suite> <test>".
    settings[Setting::ShortcutName] = std::string("Torvane ") + test->test_suite_name() + " " + test->name();
    application = std::make_unique<TApplication>();
    // The lambda reads settings through this on each call, so changes made to settings after Start
    // are seen on later calls.
    fMain = &application->CreateForm<ObservedMain>([this] { return settings; });
    form1 = &application->CreateForm<TForm1>(*fMain);
    fMain->Form1 = form1;
    shortcut = DesktopFolder() + "\\" + settings[Setting::ShortcutName] + ".lnk";
    fMain->Show();
}

void LauncherTest::TearDown() {
    // The windows must not go while a worker still reports to them.
    if (fMain) {
        // Each "Downloading updates list" status counts as a started run; the pump waits up to 20
        // seconds for as many runs to end.
        const int started = static_cast<int>(std::count_if(fMain->Seen.begin(), fMain->Seen.end(), [](const auto& s) {
            return s.status == "Downloading updates list";
        }));
        PumpUntil([&] { return fMain->RunsEnded >= started; }, 20000);
    }
    application.reset();
    // Empty when Start never ran, so no shortcut is deleted.
    if (!shortcut.empty())
        DeleteFileA(shortcut.c_str());
}

bool LauncherTest::PumpUntil(const std::function<bool()>& done, int milliseconds) {
    // Tick counts wrap, so the deadline is checked below through the signed difference, which
    // stays right across the wrap.
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    while (!done()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is noted in quitPosted and not dispatched, so pumping goes on.
            if (msg.message == WM_QUIT) {
                quitPosted = true;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Checked again after draining, so a condition met by the messages just dispatched returns
        // without a wait.
        if (done())
            return true;
        if (static_cast<LONG>(end - GetTickCount()) <= 0)
            return false;
        // Wakes for posted and sent messages alike (the worker's steps are sent).
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void LauncherTest::Pump(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    // PumpUntil's own limit is a second later than end, so the loop always ends by the time
    // condition.
    PumpUntil([end] { return static_cast<LONG>(end - GetTickCount()) <= 0; }, milliseconds + 1000);
}

bool LauncherTest::WaitForRun(int n) {
    // n counts runs since Start: WaitForRun(2) waits until UnlockButtons has run twice.
    return PumpUntil([&] { return fMain->RunsEnded >= n; });
}

void LauncherTest::Click(TForm& form, const TControl& control) {
    // The control's centre, with x packed in the low word and y in the high word; move, down and
    // up are posted in the order a real click sends them.
    const LPARAM at = MAKELPARAM(control.Left() + control.Width() / 2, control.Top() + control.Height() / 2);
    PostMessageA(form.Handle(), WM_MOUSEMOVE, 0, at);
    PostMessageA(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(form.Handle(), WM_LBUTTONUP, 0, at);
}

// Shared through a shared_ptr by the closer and its watcher thread; mutex guards text, which both
// threads touch.
struct MessageBoxCloser::State {
    DWORD threadId;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::string text;
    std::thread watcher;
};

namespace {
BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    // "#32770" is the window class of dialog boxes; returning FALSE stops the enumeration at the
    // first visible one.
    if (std::string(className) == "#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

MessageBoxCloser::MessageBoxCloser(DWORD threadId) : state_(std::make_shared<State>()) {
    state_->threadId = threadId;
    state_->watcher = std::thread([state = state_] {
        while (!state->stop) {
            HWND box = nullptr;
            EnumThreadWindows(state->threadId, FindBox, reinterpret_cast<LPARAM>(&box));
            if (box) {
                char text[1024] = {};
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's message
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    state->text = text;
                }
                // The watcher returns after the first box, so each closer answers at most one box.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
}

MessageBoxCloser::~MessageBoxCloser() {
    // join waits for the watcher to notice stop, which takes at most one 20 ms sleep, or returns
    // once it has closed a box.
    state_->stop = true;
    state_->watcher.join();
}

std::string MessageBoxCloser::Text() const {
    // Locked because the watcher writes text; "" until a box has been seen.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->text;
}

}  // namespace launcher_testing
