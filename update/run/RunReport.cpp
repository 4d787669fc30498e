// What a run tells afterwards: why it failed, and its part of the run log.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/HttpSession.h"
#include "update/run/GetFilesThr.h"

// The worker's own failures come first. A session failure is added only when no reason already
// holds its URL, so a file whose reason names that URL is not told twice.
TStringList GFilesThread::FailureReasons() {
    TStringList reasons(Failures.begin(), Failures.end());
    for (const std::string& failure : Http().Failures()) {
        // "<why>: <URL>": a URL a file's reason names already is told.
        const size_t at = failure.rfind(": ");
        const std::string url = at == std::string::npos ? failure : failure.substr(at + 2);
        const bool told = std::any_of(reasons.begin(), reasons.end(),
                                      [&url](const std::string& reason) { return reason.find(url) != std::string::npos; });
        if (!told)
            reasons.push_back(failure);
    }
    return reasons;
}

void GFilesThread::NoteFailure(FailureKind kind, const std::string& subject) {
    // Only the first failure is kept for the status line. Later ones reach the player only through
    // the log.
    if (!FirstFailure)
        FirstFailure = RunFailure{kind, subject};
}

void GFilesThread::NoteDiskFailure(const std::exception& error) {
    const auto* local = dynamic_cast<const platform::LocalWriteError*>(&error);
    // Only a LocalWriteError that reports running out of room counts as DiskFull. Every other
    // exception counts as DiskRefused.
    NoteFailure(local && local->OutOfRoom() ? FailureKind::DiskFull : FailureKind::DiskRefused);
}

std::string GFilesThread::Reason() const {
    if (!FirstFailure)
        return std::string();
    // Empty when nothing failed. For example "Disk full: see torvane.log", with the pointer added
    // only while the log is open.
    return ShortReason(*FirstFailure) + (Log.IsOpen() ? std::string(": see ") + RunLog::FileName : std::string());
}

void GFilesThread::LeaveHostOut(size_t host, const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(leftOutMutex_);
        // The list grows to reach any host index. Only the first reason for a host is kept, and
        // EndRunLog reads it under the same mutex.
        if (leftOutWhy_.size() <= host)
            leftOutWhy_.resize(host + 1);
        if (leftOutWhy_[host].empty())
            leftOutWhy_[host] = why;
    }
    // Called after the lock is released.
    hosts_.Unreachable(host);
}

std::string GFilesThread::FailureOf(const std::string& url) {
    const std::vector<std::string> failures = Http().Failures();
    const std::string end = ": " + url;
    // Newest first, so a URL asked more than once reports its latest failure.
    for (auto failure = failures.rbegin(); failure != failures.rend(); ++failure)
        if (failure->size() >= end.size() && failure->compare(failure->size() - end.size(), end.size(), end) == 0)
            return *failure;
    // A URL the session never recorded a failure for.
    return url + ": no answer";
}

namespace {

std::string Counted(uint64_t count, const std::string& one, const std::string& many) {
    // Counted(1, "request", "requests") gives "1 request", and 0 gives "0 requests".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "peak: 6 requests in flight, 2 connections, 14 threads": what the run asked of the network
// and of the process at most, for whoever sizes --connections.
std::string PeakLine(const platform::HttpPeaks& peaks) {
    std::string line = "peak: " + Counted(peaks.InFlight, "request", "requests") + " in flight";
    // A negative count leaves the connections out, and zero threads leaves the threads out.
    if (peaks.Connections >= 0)
        line += ", " + Counted(static_cast<uint64_t>(peaks.Connections), "connection", "connections");
    if (peaks.Threads > 0)
        line += ", " + Counted(peaks.Threads, "thread", "threads");
    return line;
}

}  // namespace

void GFilesThread::StartRunLog() noexcept {
    try {
        // Without a game folder or with logging turned off, the log stays closed, so every later
        // record is dropped and Reason gets no pointer.
        if (!KeepRunLog || GameDir.empty())
            return;
        Log.Open(GameDir + RunLog::FileName, UnixNow(), RunLogHeading + (ForceFull ? ", full check" : ""),
                 RunLogLimits);
        Log.BaseUrl(BaseUrl);
        for (const std::string& mirror : Mirrors)
            Log.Note("mirror: " + mirror);
        if (ListPublicKey.empty())
            Log.Signature("not checked: this program has no public key for the list");
    } catch (...) {
        // The log is a help, never a reason for a run to fail.
    }
}

void GFilesThread::EndRunLog() noexcept {
    try {
        if (!Log.IsOpen())
            return;
        // Notes go before the failures and the status, whose room RunLog keeps back.
        if (!ListRefused.empty())
            Log.Note("list refused: " + ListRefused);
        for (size_t host = 0; host < hosts_.Count(); ++host) {
            // A host that was both slow and skipped gets only the skipped line.
            if (hosts_.Slow(host) && !hosts_.Skipped(host))
                Log.Note("not asked again in this run (far slower than the others): " + hosts_.Base(host));
            if (!hosts_.Skipped(host))
                continue;
            std::string why;
            {
                std::lock_guard<std::mutex> lock(leftOutMutex_);
                if (host < leftOutWhy_.size())
                    why = leftOutWhy_[host];
            }
            // Support needs the connect error itself: refused, no such host, a time limit.
            Log.Note("not asked again in this run (no answer or out of time): " + hosts_.Base(host) +
                     (why.empty() ? std::string() : " (" + why + ")"));
        }
        Log.Note(PeakLine(Http().Peaks()));
        // Must come before Ended: Ended writes the run's last line.
        for (const std::string& reason : FailureReasons())
            Log.Failed(reason);
        std::string status = Status.empty() ? "up to date, nothing to download" : Status;
        // A fatal error is told in place of a stop, never alongside one.
        if (!FatalError.empty())
            status += " (the run stopped: " + FatalError + ")";
        else if (Terminated())
            status += " (stopped before the end)";
        Log.Ended(status);
        Log.Close();
    } catch (...) {
    }
}
