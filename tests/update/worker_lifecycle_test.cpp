// A worker's life: created suspended, filled, resumed, runs once, ends on the main thread and
// frees itself when told to. The run here cannot reach its server, so it ends quickly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/HttpServer.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScopedCurrentDir.h"
#include "tests/support/TempDir.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

using testing_support::RecordingView;
using testing_support::ScopedCurrentDir;
using testing_support::TempDir;

namespace {

// Tells when the worker is gone.
class TrackedWorker : public GFilesThread {
public:
    TrackedWorker(UpdateView& view, Mailbox& mailbox, std::atomic<bool>& destroyed)
        : GFilesThread(view, mailbox), destroyed_(destroyed) {}
    ~TrackedWorker() override { destroyed_ = true; }

private:
    std::atomic<bool>& destroyed_;
};

constexpr auto Limit = std::chrono::seconds(120);  // a hang guard, not a measurement

// A worker kept by its owner (not freeing itself), in a new game folder, aimed at a server
// that refuses.
struct KeptWorkerRun {
    KeptWorkerRun() {
        worker.BaseUrl = testing_support::RefusedBaseUrl();
        worker.OnTerminate = [this] { ended = true; };
    }
    // Runs the mailbox until the worker ended; false when it did not within Limit.
    bool RunUntilEnded() { return mailbox.RunUntil([this] { return ended; }, Limit); }

    TempDir game;
    ScopedCurrentDir inGame{game.Path()};
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker{view, mailbox};
    bool ended = false;
};

// Whether destroyed was set within Limit.
bool WaitUntilDestroyed(const std::atomic<bool>& destroyed) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    while (!destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return destroyed;
}

}  // namespace

TEST(WorkerLifecycle, AWorkerThatFreesItselfEndsOnTheMainThreadAndIsDeleted) {
    TempDir game;
    ScopedCurrentDir inGame(game.Path());
    RecordingView view;
    QueuedMailbox mailbox;
    std::atomic<bool> destroyed{false};
    auto* worker = new TrackedWorker(view, mailbox, destroyed);
    worker->FreeOnTerminate = true;
    worker->BaseUrl = testing_support::RefusedBaseUrl();
    bool ended = false;
    bool endedOnMainThread = false;
    const std::thread::id mainThread = std::this_thread::get_id();
    worker->OnTerminate = [&] {
        ended = true;
        endedOnMainThread = std::this_thread::get_id() == mainThread;
    };
    worker->Resume();
    ASSERT_TRUE(mailbox.RunUntil([&] { return ended; }, Limit));
    EXPECT_TRUE(endedOnMainThread);
    EXPECT_TRUE(WaitUntilDestroyed(destroyed));

    const std::vector<std::string> steps = view.Steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), "LockButtons()");
    EXPECT_EQ(steps.back(), "UnlockButtons()");
    EXPECT_EQ(view.Status(), "Update Failed");
    EXPECT_EQ(view.OffThreadCalls(), 0);
}

TEST(WorkerLifecycle, AWorkerThatIsKeptCanBeWaitedFor) {
    KeptWorkerRun run;
    run.worker.Resume();
    ASSERT_TRUE(run.RunUntilEnded());
    run.worker.WaitFor();
    EXPECT_EQ(run.worker.GameDir, run.game.Path());
    EXPECT_EQ(run.worker.FatalError, "");
    EXPECT_FALSE(run.view.ButtonsLocked());
}

TEST(WorkerLifecycle, RunsOnlyOnce) {
    KeptWorkerRun run;
    run.worker.Resume();
    EXPECT_THROW(run.worker.Resume(), std::logic_error);
    ASSERT_TRUE(run.RunUntilEnded());
    run.worker.WaitFor();
}

TEST(WorkerLifecycle, AWorkerThatFreesItselfCannotBeWaitedFor) {
    RecordingView view;
    QueuedMailbox mailbox;
    GFilesThread worker(view, mailbox);
    worker.FreeOnTerminate = true;
    EXPECT_THROW(worker.WaitFor(), std::logic_error);
}

TEST(WorkerLifecycle, AClosedMailboxStillLetsTheWorkerEnd) {
    // The window went away mid-run: every step is refused, the worker still ends and frees itself.
    TempDir game;
    ScopedCurrentDir inGame(game.Path());
    RecordingView view;
    QueuedMailbox mailbox;
    mailbox.Close();
    std::atomic<bool> destroyed{false};
    auto* worker = new TrackedWorker(view, mailbox, destroyed);
    worker->FreeOnTerminate = true;
    worker->BaseUrl = testing_support::RefusedBaseUrl();
    worker->Resume();
    EXPECT_TRUE(WaitUntilDestroyed(destroyed));
    EXPECT_TRUE(view.Steps().empty());
}
