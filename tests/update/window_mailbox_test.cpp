// The launcher's mailbox with a real Windows message loop (Windows build only).
#include "ui/WindowMailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecordingView.h"
#include "update/run/GetFilesThr.h"

using testing_support::RecordingView;

namespace {

// Runs work on a thread of its own while this thread runs a message loop, which ends when
// the worker's last step posts the quit message. The worker's error is raised again here.
void RunWithMessageLoop(WindowMailbox& mailbox, const std::function<void()>& work) {
    // The worker's error is held here and raised again only after join, because an exception
    // leaving the worker's thread function would call std::terminate.
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The main thread's id is read from the mailbox's window, so that when Synchronize throws
        // WindowGone the quit can still be posted to that thread and the loop below ends instead
        // of waiting.
        const DWORD mainThread = GetWindowThreadProcessId(mailbox.Window(), nullptr);
        try {
            // PostQuitMessage acts on the thread that calls it, so it has to run as a step on the
            // main thread to end that thread's loop.
            mailbox.Synchronize([] { PostQuitMessage(0); });
        } catch (const WindowGone&) {
            PostThreadMessageA(mainThread, WM_QUIT, 0, 0);
        }
    });
    MSG message;
    // GetMessageA returns 0 for WM_QUIT and -1 on failure, and the "> 0" test ends the loop in
    // both cases.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The join comes after the loop because only the worker's last step ends the loop.
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace

TEST(WindowMailbox, StepsRunInTheMessageLoopOfTheMainThread) {
    RecordingView view;
    WindowMailbox mailbox;
    GFilesThread worker(view, mailbox);
    RunWithMessageLoop(mailbox, [&] {
        worker.LockButtons();
        worker.Status = "Checking files";
        worker.ShowStatus();
        worker.GaugeSel = 1;
        worker.Value = 9;
        worker.SetGaugeMax();
        worker.Value = 4;
        worker.SetTotalProgress();
        worker.Revision = 12;
        worker.ReportRevision();
    });
    // Each step is expected to reach the view in order and on the main thread; GaugeSel 1 with
    // Value 9 is recorded as "SetGaugeMax(1, 9)".
    EXPECT_EQ(view.Steps(), (std::vector<std::string>{"LockButtons()", "ShowStatus(Checking files)", "SetGaugeMax(1, 9)",
                                                      "SetTotalProgress(4)", "UpdateRevision(12)"}));
    EXPECT_EQ(view.OffThreadCalls(), 0);
    EXPECT_EQ(view.TotalGauge().Progress(), 4);
    // Gauge 0, the file gauge, is never set in this run, so the test expects it still at 100.
    EXPECT_EQ(view.FileGauge().MaxValue(), 100);
}

TEST(WindowMailbox, AnErrorInAStepReachesTheWorker) {
    RecordingView view;
    WindowMailbox mailbox;
    GFilesThread worker(view, mailbox);
    std::string caught;
    RunWithMessageLoop(mailbox, [&] {
        worker.GaugeSel = 0;
        worker.Value = -5;
        try {
            worker.SetGaugeMax();
        } catch (const std::invalid_argument& e) {
            caught = e.what();
        }
    });
    // The invalid_argument thrown on the main thread is expected to come back out of SetGaugeMax
    // on the worker, with its message intact.
    EXPECT_EQ(caught, "Gauge maximum must not be negative: -5");
}

TEST(WindowMailbox, OnTheMainThreadAStepRunsAtOnce) {
    WindowMailbox mailbox;
    int ran = 0;
    // No message loop runs here, so if the mailbox queued this call made on its own thread, the
    // step would never run.
    mailbox.Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(WindowMailbox, AClosedMailboxRefusesInsteadOfHanging) {
    WindowMailbox mailbox;
    mailbox.Close();
    std::string error;
    bool ran = false;
    std::thread worker([&] {
        try {
            // The mailbox was closed before this call and no loop runs, so a mailbox that queued
            // the step anyway would leave the join below waiting forever.
            mailbox.Synchronize([&] { ran = true; });
        } catch (const WindowGone& e) {
            error = e.what();
        }
    });
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(error, "The main window is gone: the step was not run");
}

TEST(WindowMailbox, ADestroyedWindowRefusesInsteadOfHanging) {
    WindowMailbox mailbox;
    // Destroying the window is expected to refuse steps just as Close does.
    ASSERT_TRUE(DestroyWindow(mailbox.Window()));
    std::string error;
    std::thread worker([&] {
        try {
            mailbox.Synchronize([] {});
        } catch (const WindowGone& e) {
            error = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(error, "The main window is gone: the step was not run");
}

TEST(WindowMailbox, ClosingWhileAStepWaitsReleasesTheWorker) {
    WindowMailbox mailbox;
    bool ran = false;
    std::string error;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            mailbox.Synchronize([&] { ran = true; });
        } catch (const WindowGone& e) {
            error = e.what();
        }
        finished = true;
    });
    // The main thread decides to close before it looks at its messages again.
    Sleep(50);
    mailbox.Close();
    MSG message;
    // The loop polls finished instead of joining at once, because the worker waits on a sent
    // message that is answered only when this thread looks at its queue, so an early join would
    // deadlock.
    while (!finished) {
        // Looking at the queue answers the sent message: refused, as the mailbox is closed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(error, "The main window is gone: the step was not run");
}

TEST(WindowMailbox, PostedStepsRunInOrderWithSentOnes) {
    std::vector<int> ran;
    WindowMailbox mailbox;
    RunWithMessageLoop(mailbox, [&] {
        mailbox.Post([&] { ran.push_back(1); });
        // Not yet due: the sent step behind it still comes after it.
        mailbox.Post([&] { ran.push_back(2); }, Mailbox::Clock::now() + std::chrono::hours(1));
        mailbox.Synchronize([&] { ran.push_back(3); });
        mailbox.Post([&] { ran.push_back(4); });
        mailbox.Synchronize([&] { ran.push_back(5); });
    });
    // Step 2 is due in an hour and still runs second, so the test expects a sent step to run every
    // step posted before it, whether due or not.
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(WindowMailbox, APostedStepRunsOnceItsTimeHasCome) {
    WindowMailbox mailbox;
    std::atomic<bool> ran{false};
    Mailbox::Clock::time_point ranAt;
    // notBefore is fixed before the worker starts, so ranAt >= notBefore shows that the step was
    // held until its time.
    const Mailbox::Clock::time_point notBefore = Mailbox::Clock::now() + std::chrono::milliseconds(60);
    RunWithMessageLoop(mailbox, [&] {
        mailbox.Post(
            [&] {
                ranAt = Mailbox::Clock::now();
                ran = true;
            },
            notBefore);
        // No sent step follows until it has run: the main thread wakes for it by itself.
        const auto giveUp = Mailbox::Clock::now() + std::chrono::seconds(10);
        // The worker polls ran instead of sending a step, since a sent step would run the posted
        // one early and prove nothing about the timer; giveUp turns a step that never runs into a
        // failed assertion, not a hang.
        while (!ran && Mailbox::Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(ran);
    EXPECT_GE(ranAt, notBefore);
}

TEST(WindowMailbox, AnErrorInAPostedStepComesBackFromTheNextSentOne) {
    WindowMailbox mailbox;
    std::string caught;
    bool sentRan = false;
    RunWithMessageLoop(mailbox, [&] {
        mailbox.Post([] { throw std::runtime_error("posted step failed"); });
        try {
            mailbox.Synchronize([&] { sentRan = true; });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    });
    EXPECT_EQ(caught, "posted step failed");
    // The error of the posted step is expected to be thrown from the next Synchronize, and that
    // sent step then does not run.
    EXPECT_FALSE(sentRan);
}

TEST(WindowMailbox, AClosedMailboxRefusesPostedSteps) {
    WindowMailbox mailbox;
    mailbox.Close();
    // Post on a closed mailbox is expected to throw at once instead of holding the step.
    EXPECT_THROW(mailbox.Post([] {}), WindowGone);
}

TEST(WindowMailbox, AWorkerShowingTheLatestStateNeverLosesAFailureOrTheEnd) {
    RecordingView view;
    WindowMailbox mailbox;
    GFilesThread worker(view, mailbox);
    // With a 33 ms ShowInterval the worker is expected to drop intermediate statuses, which the
    // size check below relies on, while every failure, the final status and UnlockButtons still
    // reach the view.
    worker.ShowInterval = std::chrono::milliseconds(33);
    constexpr int32_t Files = 5000;
    int failures = 0;
    RunWithMessageLoop(mailbox, [&] {
        worker.LockButtons();
        worker.GaugeSel = 1;
        worker.Value = Files;
        worker.SetGaugeMax();
        for (int32_t i = 0; i < Files; ++i) {
            worker.Status = "Downloading file" + std::to_string(i);
            worker.ShowStatus();
            worker.GaugeSel = 0;
            worker.Value = 100 + i;
            worker.SetGaugeMax();
            worker.Value = i;
            worker.SetFileProgress();
            // i % 1000 == 999 matches 999, 1999, 2999, 3999 and 4999, so failures ends at 5 and
            // each of those "Update Failed" statuses has to appear.
            if (i % 1000 == 999) {
                worker.Status = GFilesThread::UpdateFailed;
                worker.ShowStatus();
                ++failures;
            }
            worker.Value = i + 1;
            worker.SetTotalProgress();
        }
        worker.Status = "All the files have been updated";
        worker.ShowStatus();
        worker.UnlockButtons();
    });
    const std::vector<std::string> steps = view.Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "LockButtons()");
    EXPECT_EQ(steps.back(), "UnlockButtons()");
    const std::vector<std::string> statuses = view.StepsStartingWith("ShowStatus(");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "ShowStatus(Update Failed)"), failures);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "ShowStatus(All the files have been updated)");
    EXPECT_LT(statuses.size(), static_cast<size_t>(Files));
    EXPECT_EQ(view.Status(), "All the files have been updated");
    EXPECT_EQ(view.TotalGauge().Progress(), Files);
    // The last SetGaugeMax on gauge 0 used Value 100 + 4999, so the file gauge maximum is 5099 and
    // its progress 4999, the last i; the total gauge ends at i + 1 = 5000.
    EXPECT_EQ(view.FileGauge().MaxValue(), 100 + Files - 1);
    EXPECT_EQ(view.FileGauge().Progress(), Files - 1);
    EXPECT_EQ(view.OffThreadCalls(), 0);
}
