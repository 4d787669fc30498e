#include "tools/update/RunSummary.h"

#include <cmath>
#include <cstdio>

#include "tools/common/Format.h"
#include "update/run/GetFilesThr.h"

std::string FormatTaken(double seconds) {
    if (seconds >= 59.5 || !(seconds >= 0))
        return tools::FormatDuration(seconds);
    char text[32];
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%.0f s", std::round(seconds));
    return text;
}

namespace {

std::string Updated(const RunEnd& end) {
    if (end.UsedPacks)
        return std::to_string(end.FilesUpdated) + (end.FilesUpdated == 1 ? " file" : " files") + " updated in " +
               FormatTaken(end.Seconds) + ": " + TransfersLine(end.BytesDownloaded, end.BytesReused, end.FellBack);
    return std::to_string(end.FilesUpdated) + (end.FilesUpdated == 1 ? " file" : " files") + " updated, " +
           tools::FormatBytes(end.BytesDownloaded) + " downloaded in " + FormatTaken(end.Seconds);
}

}  // namespace

std::string TransfersLine(uint64_t downloaded, uint64_t reused, uint32_t fellBack) {
    return tools::FormatBytes(downloaded) + " downloaded, " + tools::FormatBytes(reused) + " reused from local files, " +
           std::to_string(fellBack) + (fellBack == 1 ? " file" : " files") + " fell back to archives";
}

std::string SummaryLine(const RunEnd& end) {
    if (!end.FatalError.empty())
        return std::string(GFilesThread::UpdateFailed) + ": the run stopped: " + end.FatalError;
    if (!end.ListRefused.empty())
        return "Nothing was updated: " + end.ListRefused;
    if (end.Interrupted)
        return "Interrupted: " + Updated(end);
    if (end.Status == GFilesThread::UpdateFailed) {
        if (end.Reasons.empty())
            return end.Status;
        std::string line = end.Status + ": " + end.Reasons.front();
        if (end.Reasons.size() > 1)
            line += " (and " + std::to_string(end.Reasons.size() - 1) + " more)";
        return line;
    }
    if (end.FilesUpdated == 0)
        return "Everything is up to date (checked in " + FormatTaken(end.Seconds) + ")";
    return Updated(end);
}
