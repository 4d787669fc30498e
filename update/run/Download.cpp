// Fetching one URL into a file on the worker thread, with the bytes received on the file gauge.
#include <cstdint>

#include "update/fetch/FetchArchive.h"
#include "update/run/GetFilesThr.h"
#include "update/view/GaugeFeed.h"

namespace {

// The byte counts of a fetch on the file gauge, which keeps the maximum it has.
class FetchGauge {
public:
    explicit FetchGauge(GFilesThread& worker) : feed_(worker.FileGaugeFeed()) {}

    FetchProgress Progress() {
        return [this](uint64_t received, uint64_t whole) {
            received_ = received;
            if (!feed_.Begun() || whole != whole_) {
                // A new answer: a continued file starts where its part ends.
                feed_.Begin(whole, GaugeScale(), received);
                whole_ = whole;
                return;
            }
            feed_.Feed(received);
        };
    }

    // The last count, if the throttle held it back; then the gauge goes back to 0.
    void Finish(bool complete) {
        if (complete)
            feed_.Flush(received_);
        feed_.Zero();
    }

private:
    GaugeFeed feed_;
    uint64_t whole_ = 0;
    uint64_t received_ = 0;
};

}  // namespace

bool GFilesThread::DownloadFile(const std::string& url, const std::string& fileName, uint64_t byteLimit,
                                bool* unreachable, std::string* answeredBy) {
    Value = 0;
    FetchGauge gauge(*this);
    const bool ok = FetchWhole(Http(), url, fileName, gauge.Progress(), byteLimit, unreachable, answeredBy);
    gauge.Finish(ok);
    return ok;
}

GFilesThread::Fetch GFilesThread::DownloadArchive(const std::string& url, const std::string& archiveName,
                                                  int64_t listedSize) {
    Value = 0;
    FetchGauge gauge(*this);
    const FetchedArchive fetched = FetchArchive(Http(), url, archiveName, listedSize, gauge.Progress());
    gauge.Finish(fetched.Outcome == Fetch::Complete);
    return fetched.Outcome;
}
