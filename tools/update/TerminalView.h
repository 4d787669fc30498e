#pragma once
// The update run's steps on a terminal: one live line when stdout is a terminal (the checks as
// they go, then the downloads' bytes, speed and time left), one printed line per status
// otherwise. The buttons of the window
// have nothing to stand for here, so LockButtons and UnlockButtons do nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <string>

#include "tools/common/LiveLine.h"
#include "update/view/Gauge.h"
#include "update/view/UpdateView.h"

class TerminalView : public UpdateView {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // live: redraw one line in place; width: the terminal's columns. clock: for the speed and
    // the time left (the tests' own).
    TerminalView(std::FILE* out, bool live, int width, Clock clock = nullptr);

    void ShowStatus(const std::string& status) override;
    void SetGaugeMax(int32_t gaugeSel, int32_t value) override;
    void SetFileProgress(int32_t value) override;
    void SetTotalProgress(int32_t value) override;
    void UpdateRevision(const std::string& revision) override;
    void LockButtons() override {}
    void UnlockButtons() override {}
    void QueueBytes(uint64_t bytes) override;

    // Whether each file's own steps ("Checking system\l2.exe", "Downloading ...",
    // "Extracting ...") are printed as lines; by default only the run's steps are, and on a
    // terminal the live line shows the files.
    void PrintEachFile(bool on) { eachFile_ = on; }
    // What the run fetched so far and how far the packs' plans moved what it will fetch from the
    // queue's listed sizes (GFilesThread::Transfers). Given a source of these, the line counts
    // them instead of the file gauge, which follows a pack file on its archive's scale.
    struct Fetches {
        uint64_t Received = 0;
        int64_t Replanned = 0;
    };
    void FollowFetches(std::function<Fetches()> source) { fetches_ = std::move(source); }
    // Draws the live line again when it is due: the counts move while the run's steps wait.
    void Tick();
    // Prints a line of the tool's own between the steps' output.
    void Note(const std::string& text);
    // Ends the live line, leaving it on screen.
    void Finish();
    // Ends the live line with lastLine in its place (what the run came to); without a terminal
    // nothing is written.
    void Finish(const std::string& lastLine);

    const std::string& Status() const { return status_; }
    const GaugeModel& FileGauge() const { return fileGauge_; }
    const GaugeModel& TotalGauge() const { return totalGauge_; }
    // Files whose archive was fetched whole ("Extracting " statuses) and the archives' sizes.
    size_t FilesFetched() const { return filesFetched_; }
    uint64_t BytesFetched() const { return bytesFetched_; }
    // The last revision the run reported; "" when it reported none.
    const std::string& Revision() const { return revision_; }
    // Of the downloads, once the run said what it must download: bytes done (a file that
    // failed counts as done) and to do, and the share the line shows, which never goes back.
    uint64_t BytesDone() const;
    uint64_t BytesToDo() const;
    double ShownFraction() const { return shownFraction_; }
    // What the live line shows now.
    std::string LiveText();

private:
    void Redraw(bool force);
    void NoteBytes();
    double BytesPerSecond() const;

    std::FILE* out_;
    std::unique_ptr<tools::LiveLine> live_;
    std::string status_;
    GaugeModel fileGauge_;
    GaugeModel totalGauge_;
    size_t filesFetched_ = 0;
    uint64_t bytesFetched_ = 0;
    bool awaitingSize_ = false;  // the next file gauge maximum is the size of a fetched archive
    std::string revision_;
    bool eachFile_ = false;

    Clock clock_;
    size_t width_;
    bool queued_ = false;       // the downloads have begun: QueueBytes came
    bool inDownload_ = false;   // the status is "Downloading" a queued file
    uint64_t bytesToDo_ = 0;
    uint64_t bytesDone_ = 0;    // of the files before the current one
    uint64_t fileSize_ = 0;     // the current file's listed size
    uint64_t filePart_ = 0;     // the current file's bytes so far
    double shownFraction_ = 0;
    std::function<Fetches()> fetches_;
    // Bytes done at moments of the last few seconds, oldest first: the speed is taken over them.
    std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> samples_;
};
