#pragma once
// The update run's seven steps on a terminal: the status line and both gauges as one live line
// when stdout is a terminal, one printed line per status otherwise. The buttons of the window
// have nothing to stand for here, so LockButtons and UnlockButtons do nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/common/LiveLine.h"
#include "update/view/Gauge.h"
#include "update/view/UpdateView.h"

class TerminalView : public UpdateView {
public:
    // live: redraw one line in place; width: the terminal's columns.
    TerminalView(std::FILE* out, bool live, int width);

    void ShowStatus(const std::string& status) override;
    void SetGaugeMax(int32_t gaugeSel, int32_t value) override;
    void SetFileProgress(int32_t value) override;
    void SetTotalProgress(int32_t value) override;
    void UpdateRevision(const std::string& revision) override;
    void LockButtons() override {}
    void UnlockButtons() override {}

    // Prints a line of the tool's own between the steps' output.
    void Note(const std::string& text);
    // Ends the live line, leaving it on screen.
    void Finish();

    const std::string& Status() const { return status_; }
    const GaugeModel& FileGauge() const { return fileGauge_; }
    const GaugeModel& TotalGauge() const { return totalGauge_; }
    // Files whose archive was fetched whole ("Extracting " statuses) and the archives' sizes.
    size_t FilesFetched() const { return filesFetched_; }
    uint64_t BytesFetched() const { return bytesFetched_; }
    // The last revision the run reported; "" when it reported none.
    const std::string& Revision() const { return revision_; }

private:
    void Redraw(bool force);

    std::FILE* out_;
    std::unique_ptr<tools::LiveLine> live_;
    std::string status_;
    GaugeModel fileGauge_;
    GaugeModel totalGauge_;
    size_t filesFetched_ = 0;
    uint64_t bytesFetched_ = 0;
    bool awaitingSize_ = false;  // the next file gauge maximum is the size of a fetched archive
    std::string revision_;
};
