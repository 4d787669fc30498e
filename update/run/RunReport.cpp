// What a run tells afterwards: why it failed, and its part of the run log.
#include <algorithm>
#include <exception>
#include <string>

#include "platform/HttpSession.h"
#include "update/run/GetFilesThr.h"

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

void GFilesThread::StartRunLog() noexcept {
    try {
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
        if (!ListRefused.empty())
            Log.Note("list refused: " + ListRefused);
        for (size_t host = 0; host < hosts_.Count(); ++host)
            if (hosts_.Skipped(host))
                Log.Note("not asked again in this run (no answer or out of time): " + hosts_.Base(host));
        for (const std::string& reason : FailureReasons())
            Log.Failed(reason);
        std::string status = Status.empty() ? "up to date, nothing to download" : Status;
        if (!FatalError.empty())
            status += " (the run stopped: " + FatalError + ")";
        else if (Terminated())
            status += " (stopped before the end)";
        Log.Ended(status);
        Log.Close();
    } catch (...) {
    }
}
