#include "tools/update/TerminalView.h"

#include "tools/common/Format.h"

namespace {

// A file counts as fetched once its archive is unpacked: one that failed to come, a 404 say,
// never gets there.
const char* const Extracting = "Extracting ";

std::string Percent(const GaugeModel& gauge) {
    return std::to_string(static_cast<int>(gauge.Fraction() * 100 + 1e-9)) + "%";
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool live, int width) : out_(out) {
    if (live)
        live_ = std::make_unique<tools::LiveLine>(out, width);
}

void TerminalView::ShowStatus(const std::string& status) {
    status_ = status;
    if (status.compare(0, 11, Extracting) == 0) {
        ++filesFetched_;
        awaitingSize_ = true;
    }
    if (live_) {
        Redraw(false);
    } else if (!status.empty()) {
        std::fprintf(out_, "%s\n", status.c_str());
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
    Redraw(false);
}

void TerminalView::SetFileProgress(int32_t value) {
    fileGauge_.SetProgress(value);
    Redraw(false);
}

void TerminalView::SetTotalProgress(int32_t value) {
    totalGauge_.SetProgress(value);
    Redraw(false);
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
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }
}

void TerminalView::Finish() {
    if (!live_)
        return;
    Redraw(true);
    live_->Finish();
}

void TerminalView::Redraw(bool force) {
    if (!live_ || (!force && !live_->Due()))
        return;
    live_->Draw("Total " + tools::RenderBar(totalGauge_.Fraction(), 12) + " " + Percent(totalGauge_) + "  File " +
                    tools::RenderBar(fileGauge_.Fraction(), 12) + " " + Percent(fileGauge_) + "  " + status_,
                true);
}
