/*
 * Turns the end of an update run, a RunEnd, into text: SummaryLine picks the one closing line by a
 * fixed order of cases, and ErrorLines the lines for stderr, with told saying that SummaryLine's
 * line is on the same terminal so that its content is not repeated. NotSignedRefusal rewrites the
 * list's refusal when a 404 for its ".minisig" URL explains it. TransfersLine and FormatTaken are
 * pieces shared by these lines. Every function works only from its arguments; nothing is kept
 * between calls.
 */
#include "tools/update/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/common/Format.h"
#include "update/run/GetFilesThr.h"

// Below 59.5 s the seconds are written here: one decimal under 10 ("0.4 s"), rounded to whole ones
// from 10 (37.6 gives "38 s"); from 59.5, where rounding would show "60 s", FormatDuration takes
// over.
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

// Two wordings: with packs the bytes go through TransfersLine, without them only the bytes
// downloaded are named; "file" is singular for exactly 1.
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

// The cases are tried in order, so a fatal error outranks a refused list, and both outrank an
// interruption and a failed status.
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
        // With three reasons the line is the status, the first reason and " (and 2 more)".
        if (end.Reasons.size() > 1)
            line += " (and " + std::to_string(end.Reasons.size() - 1) + " more)";
        return line;
    }
    if (end.FilesUpdated == 0)
        return "Everything is up to date (checked in " + FormatTaken(end.Seconds) + ")";
    return Updated(end);
}

namespace {

// A reason ends with the URL it is about ("HTTP status 404: http://h/a.dat.bz2").
std::string UrlOf(const std::string& reason) {
    const size_t at = reason.rfind(": ");
    return at == std::string::npos ? reason : reason.substr(at + 2);
}

// Both are compared with sizeof - 1, the length without the terminating null.
const char NotFound[] = "HTTP status 404: ";
const char SignatureSuffix[] = ".minisig";

}  // namespace

// A fatal error is reported alone; the reasons are listed only for a failed run that was not
// interrupted.
std::vector<std::string> ErrorLines(const RunEnd& end, bool told) {
    std::vector<std::string> lines;
    if (!end.FatalError.empty()) {
        if (!told)
            lines.push_back("the run stopped: " + end.FatalError);
        return lines;
    }
    if (end.Status == GFilesThread::UpdateFailed && !end.Interrupted) {
        std::vector<std::string> said;
        for (const std::string& reason : end.Reasons) {
            // The refusal below tells of its own request.
            if (!end.ListRefused.empty() && end.ListRefused.find(UrlOf(reason)) != std::string::npos)
                continue;
            // A repeated reason is dropped, the first in order kept.
            if (std::find(said.begin(), said.end(), reason) != said.end())
                continue;
            said.push_back(reason);
            // The last line names the first reason of a failed run whose list was taken.
            if (told && end.ListRefused.empty() && reason == end.Reasons.front())
                continue;
            lines.push_back("failed: " + reason);
        }
    }
    // When told, SummaryLine already said "Nothing was updated" with this refusal.
    if (!end.ListRefused.empty() && !told)
        lines.push_back("nothing was updated: " + end.ListRefused);
    if (end.Interrupted)
        lines.push_back("interrupted before every file was updated");
    return lines;
}

std::string NotSignedRefusal(const std::string& refused, const std::vector<std::string>& reasons, bool keyGiven) {
    for (const std::string& reason : reasons) {
        // A reason without the 404 prefix gets an empty URL, which fails the length test below.
        const std::string url = reason.compare(0, sizeof NotFound - 1, NotFound) == 0 ? reason.substr(sizeof NotFound - 1) : "";
        // The URL must be longer than ".minisig" itself, end with it, and appear in the refusal;
        // the first such reason wins. An empty refusal contains no URL, so it comes back empty.
        if (url.size() > sizeof SignatureSuffix - 1 &&
            url.compare(url.size() - (sizeof SignatureSuffix - 1), std::string::npos, SignatureSuffix) == 0 &&
            refused.find(url) != std::string::npos)
            return "the site is not signed: " + url + " does not exist (HTTP status 404); publish with --sign" +
                   (keyGiven ? ", or run without --public-key" : "");
    }
    return refused;
}
