// The latest-state reports of the launcher's view: however many come between two hand-overs,
// the view ends as it would have after every one of them, and keeps every failure.
#include "update/view/CoalescedView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RecordingView.h"

using testing_support::RecordingView;

namespace {

// The shortest wait after one hand-over before the next posted step may run.
constexpr std::chrono::milliseconds Interval(33);

// Holds posted steps until the test hands them over; a sent step runs the held ones first.
class HeldMailbox : public Mailbox {
public:
    // Runs held steps first, so a sent step sees every earlier report already applied, as in a
    // mailbox that keeps order.
    void Synchronize(const std::function<void()>& step) override {
        RunHeld();
        step();
    }
    // The step only runs on RunHeld; notBefore is stored so LastNotBefore can check it, not
    // obeyed.
    void Post(std::function<void()> step, Clock::time_point notBefore) override {
        held_.push_back({std::move(step), notBefore});
        ++posts_;
    }
    void RunHeld() {
        while (!held_.empty()) {
            std::function<void()> step = std::move(held_.front().first);
            held_.pop_front();
            step();
        }
    }
    int Posts() const { return posts_; }
    // Reads the newest held entry, so it must only be called while a post is pending.
    Clock::time_point LastNotBefore() const { return held_.back().second; }

private:
    std::deque<std::pair<std::function<void()>, Clock::time_point>> held_;
    int posts_ = 0;
};

// One report, made both to a view directly and through the coalescing.
struct Report {
    // For Max and Progress, gauge 0 is the file gauge and any other value is the total gauge.
    enum Kind { Status, Failure, Max, Progress } kind;
    int32_t gauge;
    int32_t value;
    std::string text;
};

void Direct(RecordingView& view, const Report& r) {
    switch (r.kind) {
    case Report::Status:
    case Report::Failure:
        view.ShowStatus(r.text);
        // A plain status clears the reason, while a failure sets it to "why " followed by its
        // text.
        view.ShowReason(r.kind == Report::Failure ? "why " + r.text : std::string());
        break;
    case Report::Max:
        view.SetGaugeMax(r.gauge, r.value);
        break;
    case Report::Progress:
        if (r.gauge == 0)
            view.SetFileProgress(r.value);
        else
            view.SetTotalProgress(r.value);
        break;
    }
}

void Coalesced(CoalescedView& view, const Report& r) {
    switch (r.kind) {
    case Report::Status:
        // The third argument marks a failure, which the coalescing must not drop.
        view.ShowStatus(r.text, std::string(), false);
        break;
    case Report::Failure:
        view.ShowStatus(r.text, "why " + r.text, true);
        break;
    case Report::Max:
        view.SetGaugeMax(r.gauge, r.value);
        break;
    case Report::Progress:
        view.SetProgress(r.gauge, r.value);
        break;
    }
}

struct SequenceCase {
    const char* name;
    std::vector<Report> reports;
};

// Cases include a maximum lowered below the progress, progress above the maximum, negative
// progress, and a maximum alone over the earlier run's progress of 20. Each must end in the same
// gauge state as the direct view.
const SequenceCase sequenceCases[] = {
    {"statuses only",
     {{Report::Status, 0, 0, "Checking a"}, {Report::Status, 0, 0, "Checking b"}, {Report::Status, 0, 0, ""}}},
    {"progress then a lower maximum",
     {{Report::Max, 0, 100, ""}, {Report::Progress, 0, 80, ""}, {Report::Max, 0, 10, ""}, {Report::Max, 0, 50, ""}}},
    {"progress above the maximum", {{Report::Max, 1, 5, ""}, {Report::Progress, 1, 9, ""}}},
    {"negative progress", {{Report::Progress, 0, 30, ""}, {Report::Progress, 0, -3, ""}}},
    {"maximum alone lowers the old progress", {{Report::Max, 1, 2, ""}}},
    {"a failure then files that went well",
     {{Report::Status, 0, 0, "Downloading a"},
      {Report::Failure, 0, 0, "Update Failed"},
      {Report::Status, 0, 0, "Downloading b"},
      {Report::Progress, 1, 2, ""}}},
    {"the run ends failed",
     {{Report::Status, 0, 0, "Extracting a"}, {Report::Progress, 1, 0, ""}, {Report::Failure, 0, 0, "Update Failed"}}},
};

// The ShowStatus steps a view must get at least: every failure, in order, then the last status.
std::vector<std::string> StatusesKept(const std::vector<Report>& reports) {
    // A new status replaces the last kept one unless that one was a failure. For "Downloading a",
    // a failure, then "Downloading b", the failure replaces the first status and is kept, giving
    // the failure followed by "Downloading b".
    std::vector<std::string> kept;
    bool lastKept = false;
    for (const Report& r : reports) {
        if (r.kind != Report::Status && r.kind != Report::Failure)
            continue;
        if (!kept.empty() && !lastKept)
            kept.pop_back();
        kept.push_back("ShowStatus(" + r.text + ")");
        lastKept = r.kind == Report::Failure;
    }
    return kept;
}

void ExpectSameState(const RecordingView& direct, const RecordingView& coalesced, const std::string& name) {
    EXPECT_EQ(coalesced.Status(), direct.Status()) << name;
    EXPECT_EQ(coalesced.Reason(), direct.Reason()) << name;
    EXPECT_EQ(coalesced.FileGauge().MaxValue(), direct.FileGauge().MaxValue()) << name;
    EXPECT_EQ(coalesced.FileGauge().Progress(), direct.FileGauge().Progress()) << name;
    EXPECT_EQ(coalesced.TotalGauge().MaxValue(), direct.TotalGauge().MaxValue()) << name;
    EXPECT_EQ(coalesced.TotalGauge().Progress(), direct.TotalGauge().Progress()) << name;
}

}  // namespace

TEST(CoalescedView, EndsAsAViewThatGotEveryReport) {
    for (const SequenceCase& c : sequenceCases) {
        RecordingView direct;
        RecordingView shown;
        // Both views start where an earlier run left them.
        for (RecordingView* view : {&direct, &shown}) {
            // Both views are given the same earlier state, then have their steps cleared, so only
            // this run's calls are compared.
            view->SetGaugeMax(0, 40);
            view->SetFileProgress(20);
            view->SetTotalProgress(60);
            view->ShowStatus("earlier run");
            view->ClearSteps();
        }
        HeldMailbox mailbox;
        CoalescedView view(shown, mailbox, Interval);
        for (const Report& r : c.reports) {
            Direct(direct, r);
            Coalesced(view, r);
        }
        mailbox.RunHeld();
        ExpectSameState(direct, shown, c.name);
        EXPECT_EQ(shown.StepsStartingWith("ShowStatus("), StatusesKept(c.reports)) << c.name;
        // All reports before the single hand-over are merged into one posted step.
        EXPECT_EQ(mailbox.Posts(), 1) << c.name;
    }
}

TEST(CoalescedView, ManyFilesEndWithTheLastReportAndEveryFailure) {
    std::mt19937 random(7);
    std::vector<Report> reports;
    size_t failures = 0;
    reports.push_back({Report::Max, 1, 20000, ""});
    for (int32_t i = 0; i < 20000; ++i) {
        const std::string path = "data/file" + std::to_string(i);
        reports.push_back({Report::Status, 0, 0, "Downloading " + path});
        // The maximum stays below 5000 while the progress may reach 5999, so progress above the
        // maximum occurs often.
        reports.push_back({Report::Max, 0, static_cast<int32_t>(random() % 5000), ""});
        reports.push_back({Report::Progress, 0, static_cast<int32_t>(random() % 6000), ""});
        reports.push_back({Report::Progress, 0, 0, ""});
        // About one report in a thousand is a failure, and the check below makes sure this seed
        // gives enough of them.
        if (random() % 1000 == 0) {
            reports.push_back({Report::Failure, 0, 0, "Update Failed"});
            ++failures;
        }
        reports.push_back({Report::Status, 0, 0, "Extracting " + path});
        reports.push_back({Report::Progress, 1, i + 1, ""});
    }
    reports.push_back({Report::Progress, 1, 0, ""});
    reports.push_back({Report::Status, 0, 0, "All the files have been updated"});

    RecordingView direct;
    RecordingView shown;
    HeldMailbox mailbox;
    CoalescedView view(shown, mailbox, Interval);
    // The view takes what is pending now and then, as a main thread would.
    size_t handed = 0;
    for (const Report& r : reports) {
        Direct(direct, r);
        Coalesced(view, r);
        // Hands over every 997 reports, a number that does not line up with the seven or eight
        // reports written per file.
        if (++handed % 997 == 0)
            mailbox.RunHeld();
    }
    mailbox.RunHeld();

    ExpectSameState(direct, shown, "20000 files");
    EXPECT_EQ(shown.Status(), "All the files have been updated");
    const std::vector<std::string> statuses = shown.StepsStartingWith("ShowStatus(");
    ASSERT_GT(failures, 5u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "ShowStatus(Update Failed)"),
              static_cast<std::ptrdiff_t>(failures));
    // Of the more than 40000 statuses reported, fewer than 200 may reach the view.
    EXPECT_LT(statuses.size(), 200u);
    // At most one post for each hand-over, plus the final one.
    EXPECT_LE(mailbox.Posts(), static_cast<int>(reports.size() / 997 + 1));
}

TEST(CoalescedView, WaitsTheIntervalAfterTheLastHandOver) {
    RecordingView shown;
    HeldMailbox mailbox;
    CoalescedView view(shown, mailbox, Interval);
    view.ShowStatus("Checking a", "", false);
    // The first report may be handed over at once, with no wait.
    EXPECT_LE(mailbox.LastNotBefore(), Mailbox::Clock::now());
    const Mailbox::Clock::time_point before = Mailbox::Clock::now();
    mailbox.RunHeld();
    view.ShowStatus("Checking b", "", false);
    // After a hand-over, the next post waits at least Interval from that hand-over.
    EXPECT_GE(mailbox.LastNotBefore(), before + Interval);
    EXPECT_EQ(mailbox.Posts(), 2);
    // Nothing new: nothing posted.
    mailbox.RunHeld();
    EXPECT_EQ(mailbox.Posts(), 2);
    EXPECT_EQ(shown.Steps(), (std::vector<std::string>{"ShowStatus(Checking a)", "ShowStatus(Checking b)"}));
}

TEST(CoalescedView, ASentStepComesAfterTheReportsBeforeIt) {
    RecordingView shown;
    HeldMailbox mailbox;
    CoalescedView view(shown, mailbox, Interval);
    view.SetGaugeMax(1, 3);
    view.SetProgress(1, 3);
    view.ShowStatus("All the files have been updated", "", false);
    view.SetProgress(0, 0);
    // The sent step runs only after the pending state is applied: the status first, then the total
    // gauge maximum and progress, then the file progress of SetProgress(0, 0).
    mailbox.Synchronize([&] { shown.UnlockButtons(); });
    EXPECT_EQ(shown.Steps(), (std::vector<std::string>{"ShowStatus(All the files have been updated)",
                                                       "SetGaugeMax(1, 3)", "SetTotalProgress(3)", "SetFileProgress(0)",
                                                       "UnlockButtons()"}));
}

TEST(CoalescedView, ANegativeMaximumIsRefusedAtOnce) {
    RecordingView shown;
    HeldMailbox mailbox;
    CoalescedView view(shown, mailbox, Interval);
    try {
        // The refusal happens in the caller's thread before anything is posted, and the message
        // carries the value given.
        view.SetGaugeMax(0, -5);
        FAIL() << "a negative maximum was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Gauge maximum must not be negative: -5");
    }
    EXPECT_EQ(mailbox.Posts(), 0);
}
