#include "tools/update/TerminalView.h"

#include <algorithm>

#include "data/ShownText.h"
#include "tools/common/Format.h"
#include "tools/update/ProgressLine.h"

namespace {

// A file counts as fetched once its archive is unpacked: one that failed to come, a 404 say,
// never gets there.
const char* const Extracting = "Extracting ";
const char* const Downloading = "Downloading ";
const char* const Checking = "Checking ";
// A file copied from another local file is updated too, with nothing fetched.
const char* const Copied = "Copied ";
// The speed is what the last few seconds brought.
constexpr std::chrono::seconds SpeedWindow{5};
constexpr std::chrono::milliseconds SpeedAtLeast{500};

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// A step of one file, as opposed to the run's own ("Checking files", "Downloading updates list").
bool OfOneFile(const std::string& status) {
    return (StartsWith(status, Checking) && status != "Checking files") ||
           (StartsWith(status, Downloading) && status != "Downloading updates list") || StartsWith(status, Extracting);
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool live, int width, Clock clock)
    : out_(out),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      // LiveLine keeps the last column free.
      width_(width > 2 ? static_cast<size_t>(width) - 1 : 1) {
    if (live)
        live_ = std::make_unique<tools::LiveLine>(out, width);
}

void TerminalView::ShowStatus(const std::string& status) {
    status_ = status;
    if (StartsWith(status, Extracting)) {
        ++filesFetched_;
        awaitingSize_ = true;
    }
    if (StartsWith(status, Copied))
        ++filesFetched_;
    if (queued_) {
        if (StartsWith(status, Extracting)) {
            // Its download is over; the file gauge now follows the unpacking.
            filePart_ = std::max(fileSize_, filePart_);
        } else {
            // The file before is done with, fetched or not.
            bytesDone_ += std::max(fileSize_, filePart_);
            fileSize_ = 0;
            filePart_ = 0;
        }
        inDownload_ = StartsWith(status, Downloading);
        NoteBytes();
    }
    const bool printed = !status.empty() && (eachFile_ || !OfOneFile(status));
    if (live_) {
        if (printed && eachFile_)
            live_->Print(status);
        Redraw(printed && eachFile_);
    } else if (printed) {
        std::fprintf(out_, "%s\n", ShownText(status).c_str());
        std::fflush(out_);
    }
}

void TerminalView::SetGaugeMax(int32_t gaugeSel, int32_t value) {
    GaugeModel& gauge = gaugeSel == 0 ? fileGauge_ : totalGauge_;
    gauge.SetMaxValue(value);
    if (gaugeSel == 0 && awaitingSize_) {
        bytesFetched_ += static_cast<uint64_t>(value);
        awaitingSize_ = false;
    }
    if (gaugeSel == 0 && inDownload_)
        fileSize_ = static_cast<uint64_t>(value);
    Redraw(false);
}

void TerminalView::SetFileProgress(int32_t value) {
    fileGauge_.SetProgress(value);
    if (inDownload_ && value > 0) {
        // A fetch starts again from 0 when the server sends the whole file instead of the rest.
        filePart_ = static_cast<uint64_t>(value) < fileSize_ ? static_cast<uint64_t>(value) : fileSize_;
        NoteBytes();
    }
    Redraw(false);
}

void TerminalView::SetTotalProgress(int32_t value) {
    totalGauge_.SetProgress(value);
    Redraw(false);
}

void TerminalView::QueueBytes(uint64_t bytes) {
    queued_ = true;
    bytesToDo_ = bytes;
    bytesDone_ = 0;
    fileSize_ = 0;
    filePart_ = 0;
    samples_.clear();
    NoteBytes();
}

void TerminalView::UpdateRevision(const std::string& revision) {
    revision_ = revision;
    Note("Installed revision is now " + revision);
}

void TerminalView::Note(const std::string& text) {
    if (live_) {
        live_->Print(text);
        Redraw(true);
    } else {
        std::fprintf(out_, "%s\n", ShownText(text).c_str());
        std::fflush(out_);
    }
}

void TerminalView::Finish() {
    if (!live_)
        return;
    Redraw(true);
    live_->Finish();
}

void TerminalView::Finish(const std::string& lastLine) {
    if (live_)
        live_->Print(lastLine);
}

uint64_t TerminalView::BytesDone() const {
    if (!fetches_)
        return bytesDone_ + filePart_;
    return std::min(fetches_().Received, BytesToDo());
}

uint64_t TerminalView::BytesToDo() const {
    if (!fetches_)
        return bytesToDo_;
    const Fetches fetched = fetches_();
    const int64_t planned = static_cast<int64_t>(bytesToDo_) + fetched.Replanned;
    // An archive fetched again from another host is more than was planned.
    return std::max(planned > 0 ? static_cast<uint64_t>(planned) : 0, fetched.Received);
}

void TerminalView::Tick() { Redraw(false); }

void TerminalView::NoteBytes() {
    const auto now = clock_();
    const uint64_t done = BytesDone();
    const uint64_t toDo = BytesToDo();
    if (toDo > 0) {
        const double fraction = static_cast<double>(done) / static_cast<double>(toDo);
        if (fraction > shownFraction_)
            shownFraction_ = fraction > 1 ? 1 : fraction;
    }
    samples_.emplace_back(now, done);
    // One sample older than the window stays, so that the window is always spanned.
    while (samples_.size() > 2 && now - samples_[1].first >= SpeedWindow)
        samples_.pop_front();
}

double TerminalView::BytesPerSecond() const {
    if (samples_.size() < 2)
        return -1;
    const auto span = samples_.back().first - samples_.front().first;
    if (span < SpeedAtLeast)
        return -1;
    const double seconds = std::chrono::duration<double>(span).count();
    const uint64_t first = samples_.front().second;
    const uint64_t last = samples_.back().second;
    return last > first ? static_cast<double>(last - first) / seconds : 0;
}

std::string TerminalView::LiveText() {
    if (queued_) {
        DownloadProgress progress;
        progress.Fraction = shownFraction_;
        progress.Done = BytesDone();
        progress.ToDo = BytesToDo();
        progress.BytesPerSecond = BytesPerSecond();
        if (progress.BytesPerSecond > 0)
            progress.SecondsLeft = static_cast<double>(progress.ToDo > progress.Done ? progress.ToDo - progress.Done : 0) /
                                   progress.BytesPerSecond;
        progress.Status = status_;
        return RenderDownloadLine(progress, width_);
    }
    if (StartsWith(status_, Checking) && status_ != "Checking files") {
        // The checks count files, not bytes: a count of its own, no bar to start again later.
        const std::string count = "[" + std::to_string(totalGauge_.Progress() + 1) + "/" +
                                  std::to_string(totalGauge_.MaxValue() + 1) + "] ";
        if (count.size() + 8 <= width_)
            return count + FitStatus(status_, width_ - count.size());
    }
    return FitStatus(status_, width_);
}

void TerminalView::Redraw(bool force) {
    if (!live_ || (!force && !live_->Due()))
        return;
    // The counts moved on their own since the last step.
    if (fetches_ && queued_)
        NoteBytes();
    live_->Draw(LiveText(), true);
}
