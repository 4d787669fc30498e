#pragma once
// The publisher's report on the console: a live bar on a terminal, plain lines otherwise.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/common/LiveLine.h"
#include "tools/publish/site/Publisher.h"

namespace publish {

// The live line: a bar and what fits of files, bytes, rate and time left in width columns.
std::string ProgressLine(double fraction, const std::string& files, const std::string& done, const std::string& total,
                         const std::string& rate, const std::string& left, size_t width);

// The live line of the packs phase: a bar and what fits of the packs done, the bytes, the rate
// (below 0: not known yet) and the time left, each field whole: a narrower terminal drops fields,
// never cuts one.
std::string PackLine(double fraction, size_t packsDone, size_t packs, uint64_t done, uint64_t total, double rate,
                     double left, size_t width);

class ConsoleProgress : public PublishProgress {
public:
    // live: draw a progress bar in place (stdout is a terminal).
    ConsoleProgress(std::FILE* out, std::FILE* err, bool live, int width);

    void Warning(const std::string& text) override;
    void Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) override;
    void Compressed(const std::string& listPath, uint64_t size, uint64_t archiveSize) override;
    void Removed(const std::string& listPath) override;
    void Packing(size_t packsDone, size_t packs, uint64_t bytesDone, uint64_t totalBytes) override;
    // The closing summary.
    void Summary(const PublishSummary& summary, const std::string& output);
    // What a dry run found: one line per file added, changed or removed, then the count.
    void DryRunReport(const PublishPlan& plan);

private:
    void Line(const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    size_t width_;  // of the live line: the terminal's, less the column LiveLine keeps free
    std::unique_ptr<tools::LiveLine> live_;
    std::chrono::steady_clock::time_point start_;
    bool packing_ = false;  // the packs phase began, at packStart_
    std::chrono::steady_clock::time_point packStart_;
};

}  // namespace publish
