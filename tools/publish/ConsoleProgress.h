#pragma once
// The publisher's report on the console: a live bar on a terminal, plain lines otherwise.
#include <chrono>
#include <cstdio>
#include <memory>

#include "tools/common/LiveLine.h"
#include "tools/publish/Publisher.h"

namespace publish {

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

private:
    void Line(const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    std::unique_ptr<tools::LiveLine> live_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace publish
