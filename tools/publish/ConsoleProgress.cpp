/*
 * Turns the publisher's progress calls into console output: on a terminal, a LiveLine redrawn with
 * a bar built by ProgressLine in the files phase and by PackLine in the packs phase; elsewhere,
 * one plain line per event. Advance and Packing check the throttle themselves and then draw
 * forced, so the last frame of a phase is always drawn. Warning, Summary and DryRunReport finish
 * the live line first, so what they print starts on a line of its own. start_ is set at
 * construction, so the files phase's rate and the summary's time count from then.
 */
#include "tools/publish/ConsoleProgress.h"

#include <algorithm>
#include <vector>

#include "tools/common/Format.h"

namespace publish {

// The same rule as LiveLine's own width: with 80 columns both use 79, so the lines built here
// already fit and LiveLine's cut to width leaves them whole.
ConsoleProgress::ConsoleProgress(std::FILE* out, std::FILE* err, bool live, int width)
    : out_(out), err_(err), width_(width > 2 ? static_cast<size_t>(width) - 1 : 1), start_(std::chrono::steady_clock::now()) {
    if (live)
        live_ = std::make_unique<tools::LiveLine>(out, width);
}

// Through the live line, the text goes above the bar and the bar comes back at the next Draw;
// without one, it goes straight to out_.
void ConsoleProgress::Line(const std::string& text) {
    if (live_)
        live_->Print(text);
    else
        std::fprintf(out_, "%s\n", text.c_str());
}

void ConsoleProgress::Warning(const std::string& text) {
    if (live_)
        live_->Finish();
    // out_ is flushed before err_ is written so that, when both reach the same console, the
    // warning comes after what was printed before it.
    std::fflush(out_);
    std::fprintf(err_, "torvane-publish: warning: %s\n", text.c_str());
}

void ConsoleProgress::Advance(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t totalBytes) {
    if (!live_)
        return;
    // The closing call (all files done) passes whatever the throttle says, so the bar ends at its
    // full count; the Draw below is forced because the throttle was already checked here.
    const bool last = filesDone == files;
    if (!last && !live_->Due())
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // The rate is over the whole run since construction: 40 MB in 4 s is 10 MB/s, and with 100 MB
    // in all, the 60 MB left take 6 s.
    const double rate = seconds > 0 ? bytesDone / seconds : 0;
    // The two counters are read one after the other while the threads work on.
    const uint64_t remaining = totalBytes > bytesDone ? totalBytes - bytesDone : 0;
    // -1 marks a time left that cannot be worked out yet, with no bytes done or no time passed.
    const double left = rate > 0 ? remaining / rate : -1;
    // With nothing to read (totalBytes 0), the bar is empty until the last call and full at it,
    // and nothing is divided by zero.
    const double fraction = totalBytes ? static_cast<double>(bytesDone) / totalBytes : (last ? 1.0 : 0.0);
    live_->Draw(ProgressLine(fraction, std::to_string(filesDone) + "/" + std::to_string(files), tools::FormatBytes(bytesDone),
                             tools::FormatBytes(totalBytes), tools::FormatRate(rate),
                             last ? "done" : tools::FormatDuration(left) + " left", width_),
                true);
}

std::string ProgressLine(double fraction, const std::string& files, const std::string& done, const std::string& total,
                         const std::string& rate, const std::string& left, size_t width) {
    // The richest line that fits beside a bar of at least MinBar cells: first the rate goes,
    // then the word "files", then the total size.
    constexpr size_t MinBar = 6, MaxBar = 16;
    const std::string texts[] = {
        files + " files  " + done + " / " + total + "  " + rate + "  " + left,
        files + " files  " + done + " / " + total + "  " + left,
        files + "  " + done + " / " + total + "  " + left,
        files + "  " + done + "  " + left,
    };
    // The last text is taken even when it does not fit, so the loop always returns there;
    // LiveLine's Draw then cuts the line to its width. The bar gets the room left, held between 6
    // and 16 cells: at width 79 with a 50-character text, 79 - 50 - 3 = 26, so 16 cells.
    for (const std::string& text : texts)
        if (text.size() + 3 + MinBar <= width || &text == &texts[3]) {
            const size_t room = width > text.size() + 3 ? width - text.size() - 3 : MinBar;
            return tools::RenderBar(fraction, static_cast<int>(std::max(MinBar, std::min(MaxBar, room)))) + " " + text;
        }
    return "";
}

void ConsoleProgress::Compressed(const std::string& listPath, uint64_t size, uint64_t archiveSize) {
    // On a terminal the bar says enough; a log gets one line per archive made.
    if (!live_)
        Line("compressed " + listPath + " (" + tools::FormatBytes(size) + " -> " + tools::FormatBytes(archiveSize) + ")");
}

void ConsoleProgress::Packing(size_t packsDone, size_t packs, uint64_t bytesDone, uint64_t totalBytes) {
    const auto now = std::chrono::steady_clock::now();
    // packStart_ is set once, at the first Packing call, even when nothing is drawn, so every live
    // frame of this phase measures from that call.
    if (!packing_) {
        packing_ = true;
        packStart_ = now;
    }
    // As in Advance: the last pack (packsDone == packs) is always drawn, the others only when the
    // throttle has run out.
    if (!live_ || (packsDone != packs && !live_->Due()))
        return;
    // The rate of this phase: the files' compression before it went at another.
    const double seconds = std::chrono::duration<double>(now - packStart_).count();
    // Unlike Advance, no time passed gives -1, which PackLine shows as "--/s"; no bytes yet gives
    // a rate of 0, shown as a rate.
    const double rate = seconds > 0 ? bytesDone / seconds : -1;
    const uint64_t remaining = totalBytes > bytesDone ? totalBytes - bytesDone : 0;
    const double left = rate > 0 ? remaining / rate : -1;
    live_->Draw(PackLine(packs ? static_cast<double>(packsDone) / packs : 1.0, packsDone, packs, bytesDone, totalBytes,
                         rate, left, width_),
                true);
}

std::string PackLine(double fraction, size_t packsDone, size_t packs, uint64_t done, uint64_t total, double rate,
                     double left, size_t width) {
    // Fixed widths, so that nothing moves as the numbers grow (as in torvane-update's line).
    const auto right = [](const std::string& text, size_t size) {
        // Pads on the left to size; a longer text is kept whole, so a field can still grow past
        // its width.
        return text.size() < size ? std::string(size - text.size(), ' ') + text : text;
    };
    const std::string count = std::to_string(packs);
    // The done count is padded to the digits of the total: with 120 packs, 7 done reads "packs
    // 7/120".
    const std::string packsText = "packs " + right(std::to_string(packsDone), count.size()) + "/" + count;
    const std::string bytes = right(tools::FormatBytes(done), 10) + " / " + tools::FormatBytes(total);
    const std::string rateText = right(rate >= 0 ? tools::FormatRate(rate) : "--/s", 12);
    // "done" is padded to 13, the width of an 8-column duration plus " left", so the line keeps
    // its length when the phase ends.
    const std::string leftText = packsDone == packs ? right("done", 13) : right(tools::FormatDuration(left), 8) + " left";
    // Whole fields only: from the fullest line to the barest, the rate and the time left last.
    const struct {
        bool bar;
        std::vector<const std::string*> fields;
    } layouts[] = {
        {true, {&packsText, &bytes, &rateText, &leftText}}, {true, {&packsText, &rateText, &leftText}},
        {true, {&rateText, &leftText}}, {false, {&rateText, &leftText}}, {false, {&leftText}}, {false, {&packsText}},
    };
    constexpr size_t MinBar = 6, MaxBar = 16;
    // The first layout that fits wins. With a bar, the fields need 3 more columns and 6 cells
    // beside them, and the bar takes the rest up to 16 cells: fields of 60 at width 79 leave 16.
    // If not even the packs count alone fits, the line is empty.
    for (const auto& layout : layouts) {
        std::string fields;
        for (const std::string* field : layout.fields)
            fields += (fields.empty() ? "" : "  ") + *field;
        if (!layout.bar && fields.size() <= width)
            return fields;
        if (layout.bar && fields.size() + 3 + MinBar <= width) {
            const size_t cells = std::min(MaxBar, width - fields.size() - 3);
            return tools::RenderBar(fraction, static_cast<int>(cells)) + " " + fields;
        }
    }
    return "";
}

void ConsoleProgress::Removed(const std::string& listPath) { Line("removed the archive of " + listPath); }

void ConsoleProgress::Summary(const PublishSummary& summary, const std::string& output) {
    // Finishing first leaves the last bar on screen and starts the summary, whose time covers the
    // whole run, below it.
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
    // The packs and bundles lines appear only when that phase counted something.
    if (summary.PacksWritten || summary.PacksKept || summary.PacksRemoved)
        std::fprintf(out_, "torvane-publish: packs: %zu written, %zu kept, %zu removed; %s\n", summary.PacksWritten,
                     summary.PacksKept, summary.PacksRemoved, tools::FormatBytes(summary.PackBytes).c_str());
    if (summary.Bundles || summary.IndexBundles || summary.BundlesRemoved)
        std::fprintf(out_,
                     "torvane-publish: bundles: %zu small packs in %zu, %zu pack indexes in %zu, %zu files written, "
                     "%zu removed; %s\n",
                     summary.BundledFiles, summary.Bundles, summary.BundledIndexes, summary.IndexBundles,
                     summary.BundlesWritten, summary.BundlesRemoved, tools::FormatBytes(summary.BundleBytes).c_str());
    // What packs and bundles cost beside the archives alone, which every launcher needs anyway.
    if (summary.PackBytes && summary.AllArchiveBytes && summary.ArchiveSeconds > 0) {
        // The condition above keeps both divisors above zero. The first ratio is of bytes, extra
        // over the archives; the second is of time, the whole over the archives' share: 25 MB
        // beside 100 MB gives 0.25x, and 10 s beside 40 s gives (40 + 10) / 40 = 1.25x.
        const uint64_t extra = summary.PackBytes + summary.BundleBytes;
        const double extraSeconds = summary.PackSeconds + summary.BundleSeconds;
        std::fprintf(out_,
                     "torvane-publish: packs and bundles: %s, %.2fx the archives' %s; %s beside the archives' %s "
                     "(%.2fx)\n",
                     tools::FormatBytes(extra).c_str(), static_cast<double>(extra) / summary.AllArchiveBytes,
                     tools::FormatBytes(summary.AllArchiveBytes).c_str(), tools::FormatDuration(extraSeconds).c_str(),
                     tools::FormatDuration(summary.ArchiveSeconds).c_str(),
                     (summary.ArchiveSeconds + extraSeconds) / summary.ArchiveSeconds);
    }
    if (summary.IndexWritten)
        std::fprintf(out_, "torvane-publish: wrote a plain index.html (the launcher's news page) into %s\n", output.c_str());
    std::fflush(out_);
}

void ConsoleProgress::DryRunReport(const PublishPlan& plan) {
    if (live_)
        live_->Finish();
    // The words are padded to seven columns so that the paths line up: additions first, then
    // changes, then removals.
    for (const auto& [word, paths] : {std::pair{"add    ", &plan.Added}, std::pair{"change ", &plan.Changed},
                                       std::pair{"remove ", &plan.Removed}})
        for (const std::string& path : *paths)
            std::fprintf(out_, "%s%s\n", word, path.c_str());
    // No change to the list keeps its Rev; a RevBefore of 0 marks a list made for the first time;
    // otherwise the Rev goes from RevBefore to Rev.
    const std::string list = !plan.ListChanges ? "files.lst.bz2 unchanged (Rev " + std::to_string(plan.Rev) + ")"
                             : plan.RevBefore == 0 ? "files.lst.bz2 new, Rev " + std::to_string(plan.Rev)
                                                   : "files.lst.bz2 Rev " + std::to_string(plan.RevBefore) + " -> " +
                                                         std::to_string(plan.Rev);
    std::fprintf(out_, "torvane-publish: dry run: %zu added, %zu changed, %zu removed, %zu kept; %s; nothing was written\n",
                 plan.Added.size(), plan.Changed.size(), plan.Removed.size(), plan.Kept, list.c_str());
    std::fflush(out_);
}

}  // namespace publish
