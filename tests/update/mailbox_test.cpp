// The hand-off of the worker's steps to the main thread.
#include "tests/support/QueuedMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/RecordingView.h"
#include "tests/support/WorkerThread.h"
#include "update/run/GetFilesThr.h"
#include "update/view/SerialMailbox.h"

using testing_support::RecordingView;
using testing_support::RunOnWorkerThread;

namespace {

// One row of the table: fill sets the worker fields that the step reads, step makes the call, and
// recorded is the only entry the view must hold afterwards.
struct StepCase {
    const char* name;
    void (*fill)(GFilesThread&);
    void (*step)(GFilesThread&);
    const char* recorded;
};

// Both values of GaugeSel are covered for SetGaugeMax, and a negative revision goes through
// unchanged. The view logs ReportRevision as UpdateRevision. LockButtons and UnlockButtons read no
// field, so their fill does nothing.
const StepCase stepCases[] = {
    {"ShowStatus", [](GFilesThread& w) { w.Status = "Checking files"; }, [](GFilesThread& w) { w.ShowStatus(); },
     "ShowStatus(Checking files)"},
    {"SetGaugeMax file", [](GFilesThread& w) { w.GaugeSel = 0; w.Value = 300; }, [](GFilesThread& w) { w.SetGaugeMax(); },
     "SetGaugeMax(0, 300)"},
    {"SetGaugeMax total", [](GFilesThread& w) { w.GaugeSel = 1; w.Value = 7; }, [](GFilesThread& w) { w.SetGaugeMax(); },
     "SetGaugeMax(1, 7)"},
    {"SetFileProgress", [](GFilesThread& w) { w.Value = 42; }, [](GFilesThread& w) { w.SetFileProgress(); },
     "SetFileProgress(42)"},
    {"SetTotalProgress", [](GFilesThread& w) { w.Value = 3; }, [](GFilesThread& w) { w.SetTotalProgress(); },
     "SetTotalProgress(3)"},
    {"ReportRevision", [](GFilesThread& w) { w.Revision = 1207; }, [](GFilesThread& w) { w.ReportRevision(); },
     "UpdateRevision(1207)"},
    {"ReportRevision negative", [](GFilesThread& w) { w.Revision = -4; }, [](GFilesThread& w) { w.ReportRevision(); },
     "UpdateRevision(-4)"},
    {"LockButtons", [](GFilesThread&) {}, [](GFilesThread& w) { w.LockButtons(); }, "LockButtons()"},
    {"UnlockButtons", [](GFilesThread&) {}, [](GFilesThread& w) { w.UnlockButtons(); }, "UnlockButtons()"},
};

}  // namespace

// Each case builds a fresh view, mailbox and worker, so no earlier case can add to Steps(). Zero
// OffThreadCalls shows that the view was touched only by the main thread.
TEST(WorkerSteps, EachStepRunsOnTheMainThreadWithTheFieldsItReads) {
    for (const StepCase& c : stepCases) {
        RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        c.fill(worker);
        // The step is called from the lambda handed to RunOnWorkerThread, and the view is checked
        // once that call has returned.
        RunOnWorkerThread(mailbox, [&] { c.step(worker); });
        EXPECT_EQ(view.Steps(), std::vector<std::string>{c.recorded}) << c.name;
        EXPECT_EQ(view.OffThreadCalls(), 0) << c.name;
    }
}

// GaugeSel of 1 sends the maximum to the total gauge. The file gauge still reads 100, the maximum
// it has when no step has reached it.
TEST(WorkerSteps, GaugeSelOneBeforeSetGaugeMaxChangesOnlyTheTotalGauge) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    RunOnWorkerThread(mailbox, [&] {
        worker.GaugeSel = 1;
        worker.Value = 250;
        worker.SetGaugeMax();
    });
    EXPECT_EQ(view.TotalGauge().MaxValue(), 250);
    EXPECT_EQ(view.FileGauge().MaxValue(), 100);
}

TEST(WorkerSteps, ButtonsAndStatusFollowTheSteps) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    RunOnWorkerThread(mailbox, [&] {
        worker.LockButtons();
        worker.Status = "Downloading updates list";
        worker.ShowStatus();
    });
    EXPECT_TRUE(view.ButtonsLocked());
    EXPECT_EQ(view.Status(), "Downloading updates list");
    RunOnWorkerThread(mailbox, [&] { worker.UnlockButtons(); });
    EXPECT_FALSE(view.ButtonsLocked());
}

// The gauge refuses -1 on the main thread, and the worker catches std::invalid_argument inside its
// own lambda. So the error crosses the hand-off with its type and text, and the refused maximum is
// never applied.
TEST(WorkerSteps, AnErrorInAStepReachesTheWorker) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    std::string caught;
    RunOnWorkerThread(mailbox, [&] {
        // A negative maximum is refused by the gauge on the main thread.
        worker.GaugeSel = 0;
        worker.Value = -1;
        try {
            worker.SetGaugeMax();
        } catch (const std::invalid_argument& e) {
            caught = e.what();
        }
    });
    EXPECT_EQ(caught, "Gauge maximum must not be negative: -1");
    EXPECT_EQ(view.FileGauge().MaxValue(), 100);
}

TEST(WorkerSteps, AnErrorOfTheViewKeepsItsTypeAndText) {
    RecordingView view;
    // Only the step carrying the status "boom" fails, so the later ShowStatus with "fine" goes
    // through.
    view.BeforeStep = [](const std::string& step) {
        if (step == "ShowStatus(boom)")
            throw std::runtime_error("window refused " + step);
    };
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.Status = "boom";
    EXPECT_THROW(
        {
            try {
                RunOnWorkerThread(mailbox, [&] { worker.ShowStatus(); });
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "window refused ShowStatus(boom)");
                // The rethrow lets EXPECT_THROW confirm that the error is still a
                // std::runtime_error after its text was checked.
                throw;
            }
        },
        std::runtime_error);
    // The mailbox still works afterwards.
    worker.Status = "fine";
    // A new hand-off after the failure shows that the failed step left nothing pending that would
    // block this one.
    RunOnWorkerThread(mailbox, [&] { worker.ShowStatus(); });
    EXPECT_EQ(view.Status(), "fine");
}

// Called on the main thread, Synchronize runs the step inline, so Pump finds nothing queued and
// returns 0.
TEST(QueuedMailbox, OnTheMainThreadAStepRunsAtOnce) {
    QueuedMailbox mailbox;
    int ran = 0;
    mailbox.Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(mailbox.Pump(), 0u);
}

TEST(QueuedMailbox, StepsRunInTheOrderSentAndTheWorkerWaitsForEach) {
    QueuedMailbox mailbox;
    std::vector<int> order;
    std::atomic<int> returned{0};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            mailbox.Synchronize([&, i] {
                // The worker is blocked in Synchronize while its step runs.
                EXPECT_EQ(returned.load(), i);
                order.push_back(i);
            });
            // The count rises only after Synchronize returns, so step i sees exactly i earlier
            // returns; a worker that did not wait would make it larger.
            ++returned;
        }
    });
    // Queued steps run here, in the order sent, until all five have run. Join comes last because
    // the worker blocks on each step until it runs.
    mailbox.RunUntil([&] { return order.size() == 5; });
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QueuedMailbox, AfterCloseSynchronizeRefusesInsteadOfWaiting) {
    QueuedMailbox mailbox;
    // The mailbox is closed before anything is sent, so Synchronize has no main thread to wait for
    // and throws MailboxClosed.
    mailbox.Close();
    std::string error;
    std::thread worker([&] {
        try {
            mailbox.Synchronize([] {});
        } catch (const MailboxClosed& e) {
            error = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(error, "The main thread no longer takes steps: the mailbox is closed");
}

TEST(QueuedMailbox, CloseReleasesAWorkerThatIsWaiting) {
    QueuedMailbox mailbox;
    std::atomic<bool> refused{false};
    bool ran = false;
    std::thread worker([&] {
        try {
            mailbox.Synchronize([&] { ran = true; });
        } catch (const MailboxClosed&) {
            refused = true;
        }
    });
    // Once the step waits in the queue, give up on it instead of running it.
    while (mailbox.Queued() == 0)
        std::this_thread::yield();
    mailbox.Close();
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(ran);
}

TEST(QueuedMailbox, RunUntilWithALimitGivesUp) {
    QueuedMailbox mailbox;
    // Once the 10 ms pass with the condition still false, RunUntil returns false; a condition that
    // already holds returns true.
    EXPECT_FALSE(mailbox.RunUntil([] { return false; }, std::chrono::milliseconds(10)));
    EXPECT_TRUE(mailbox.RunUntil([] { return true; }, std::chrono::milliseconds(10)));
}

// The headless tool's mailbox: steps of any thread run where they are sent, never two at once,
// and a step's error reaches its sender.
TEST(SerialMailbox, StepsOfSeveralThreadsNeverOverlapAndErrorsReachTheSender) {
    SerialMailbox mailbox;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int ran = 0;  // touched only by steps: the mailbox is all that guards it
    auto step = [&] {
        // A nonzero result from fetch_add means another step was already inside. The yield leaves
        // the step open longer, so an overlap has more chance to show.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        std::this_thread::yield();
        ++ran;
        inside.fetch_sub(1);
    };
    std::vector<std::thread> senders;
    // Four senders of 500 steps each make 2000 runs. A plain int reaching exactly that count shows
    // that no increment was lost.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                mailbox.Synchronize(step);
        });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(ran, 2000);
    // The step's exception is rethrown from the sender's own Synchronize call.
    EXPECT_THROW(mailbox.Synchronize([] { throw std::runtime_error("the terminal is gone"); }), std::runtime_error);
    // The lock is not left held by a step that failed.
    mailbox.Synchronize(step);
    // A single extra step brings the count to 2001, so the step that failed left nothing that
    // blocks later ones.
    EXPECT_EQ(ran, 2001);
}
