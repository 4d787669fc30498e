// Fetching one URL into a file on the worker thread, with the bytes received on the file gauge.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "update/fetch/FetchArchive.h"
#include "update/run/GetFilesThr.h"
#include "update/view/ProgressThrottle.h"

namespace {

// Hands the byte counts of a fetch to the file gauge, as often as the throttle lets through.
class GaugeFeed {
public:
    explicit GaugeFeed(GFilesThread& worker) : worker_(worker) {}

    FetchProgress Progress() {
        return [this](uint64_t received, uint64_t whole) {
            if (!throttle_ || whole != whole_) {
                // A new answer: a continued file starts where its part ends.
                throttle_.emplace(whole);
                whole_ = whole;
                throttle_->Shown(received);
                received_ = received;
                return;
            }
            received_ = received;
            if (throttle_->Due(received))
                Report(received);
        };
    }

    // The last count, if the throttle held it back; then the gauge goes back to 0.
    void Finish(bool complete) {
        if (complete && throttle_ && throttle_->Pending(received_))
            Report(received_);
        worker_.Value = 0;
        worker_.SetFileProgress();
    }

private:
    void Report(uint64_t received) {
        worker_.Value = static_cast<int32_t>(std::min<uint64_t>(received, INT32_MAX));
        worker_.SetFileProgress();
    }

    GFilesThread& worker_;
    std::optional<ProgressThrottle> throttle_;
    uint64_t whole_ = 0;
    uint64_t received_ = 0;
};

}  // namespace

bool GFilesThread::DownloadFile(const std::string& url, const std::string& fileName, uint64_t byteLimit) {
    Value = 0;
    GaugeFeed gauge(*this);
    const bool ok = FetchWhole(Http(), url, fileName, gauge.Progress(), byteLimit);
    gauge.Finish(ok);
    return ok;
}

GFilesThread::Fetch GFilesThread::DownloadArchive(const std::string& url, const std::string& archiveName,
                                                  int64_t listedSize) {
    Value = 0;
    GaugeFeed gauge(*this);
    const FetchedArchive fetched = FetchArchive(Http(), url, archiveName, listedSize, gauge.Progress());
    gauge.Finish(fetched.Outcome == Fetch::Complete);
    return fetched.Outcome;
}
