#include "tools/publish/ConsoleProgress.h"

#include "tools/common/Format.h"

namespace publish {

ConsoleProgress::ConsoleProgress(std::FILE* out, std::FILE* err, bool live, int width)
    : out_(out), err_(err), start_(std::chrono::steady_clock::now()) {
    if (live)
        live_ = std::make_unique<tools::LiveLine>(out, width);
}

void ConsoleProgress::Line(const std::string& text) {
    if (live_)
        live_->Print(text);
    else
        std::fprintf(out_, "%s\n", text.c_str());
}

void ConsoleProgress::Warning(const std::string& text) {
    if (live_)
        live_->Finish();
    std::fflush(out_);
    std::fprintf(err_, "torvane-publish: warning: %s\n", text.c_str());
}

void ConsoleProgress::Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) {
    if (!live_)
        return;
    const bool last = filesDone == files;
    if (!last && !live_->Due())
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? bytesDone / seconds : 0;
    // The two counters are read one after the other while the threads work on.
    const uint64_t remaining = totalBytes > bytesDone ? totalBytes - bytesDone : 0;
    const double left = rate > 0 ? remaining / rate : -1;
    const double fraction = totalBytes ? static_cast<double>(bytesDone) / totalBytes : (last ? 1.0 : 0.0);
    live_->Draw(tools::RenderBar(fraction, 16) + " " + std::to_string(filesDone) + "/" + std::to_string(files) +
                    " files  " + tools::FormatBytes(bytesDone) + " / " + tools::FormatBytes(totalBytes) + "  " +
                    tools::FormatRate(rate) + "  " + (last ? "done" : tools::FormatDuration(left) + " left"),
                true);
}

void ConsoleProgress::Compressed(const std::string& listPath, uint64_t size, uint64_t archiveSize) {
    // On a terminal the bar says enough; a log gets one line per archive made.
    if (!live_)
        Line("compressed " + listPath + " (" + tools::FormatBytes(size) + " -> " + tools::FormatBytes(archiveSize) + ")");
}

void ConsoleProgress::Packing(size_t packsDone, size_t packs, uint64_t bytesDone, uint64_t totalBytes) {
    if (!live_ || (packsDone != packs && !live_->Due()))
        return;
    live_->Draw(tools::RenderBar(packs ? static_cast<double>(packsDone) / packs : 1.0, 16) + " packs " +
                    std::to_string(packsDone) + "/" + std::to_string(packs) + "  " + tools::FormatBytes(bytesDone) +
                    " / " + tools::FormatBytes(totalBytes),
                true);
}

void ConsoleProgress::Removed(const std::string& listPath) { Line("removed the archive of " + listPath); }

void ConsoleProgress::Summary(const PublishSummary& summary, const std::string& output) {
    if (live_)
        live_->Finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string text = "torvane-publish: " + std::to_string(summary.Files) + " files (" +
                       tools::FormatBytes(summary.Bytes) + "): " + std::to_string(summary.Compressed) +
                       " compressed (" + tools::FormatBytes(summary.CompressedBytes) + " -> " +
                       tools::FormatBytes(summary.ArchiveBytes) + "), " + std::to_string(summary.Kept) + " kept, " +
                       std::to_string(summary.Removed) + " removed; Rev " + std::to_string(summary.Rev) +
                       (summary.ListWritten ? ", files.lst.bz2 written" : ", files.lst.bz2 unchanged") + "; " +
                       tools::FormatDuration(seconds);
    std::fprintf(out_, "%s\n", text.c_str());
    if (summary.PacksWritten || summary.PacksKept || summary.PacksRemoved)
        std::fprintf(out_, "torvane-publish: packs: %zu written, %zu kept, %zu removed; %s\n", summary.PacksWritten,
                     summary.PacksKept, summary.PacksRemoved, tools::FormatBytes(summary.PackBytes).c_str());
    if (summary.IndexWritten)
        std::fprintf(out_, "torvane-publish: wrote a plain index.html (the launcher's news page) into %s\n", output.c_str());
    std::fflush(out_);
}

}  // namespace publish
