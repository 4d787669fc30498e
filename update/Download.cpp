// Fetching one URL into a file, with the bytes received on the file gauge.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/File.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "update/GetFilesThr.h"
#include "update/ProgressThrottle.h"
#include "update/ScopedRemove.h"

namespace {

// The file is created only once the server's answer is accepted, so an error answer or a
// refused connection leaves nothing behind.
class FileSink : public platform::HttpSink {
public:
    FileSink(GFilesThread& worker, std::string fileName) : worker_(worker), fileName_(std::move(fileName)) {}

    void Begin(int64_t expectedSize) override {
        throttle_.emplace(expectedSize > 0 ? static_cast<uint64_t>(expectedSize) : 0);
        file_.emplace(fileName_, platform::File::Mode::CreateTruncate);
        remove_.Arm(fileName_);
    }

    void Write(const void* data, size_t count) override {
        file_->Write(data, count);
        received_ += count;
        if (throttle_->Due(received_))
            Report();
    }

    // Closes the complete file and shows the last count if the throttle held it back.
    void Finish() {
        file_->Close();
        remove_.Release();
        if (throttle_->Pending(received_))
            Report();
    }

private:
    void Report() {
        worker_.Value = static_cast<int32_t>(std::min<uint64_t>(received_, INT32_MAX));
        worker_.SetFileProgress();
    }

    GFilesThread& worker_;
    std::string fileName_;
    // Declared before the file: the file closes first, then a failed download's file goes.
    ScopedRemove remove_;
    std::optional<platform::File> file_;
    std::optional<ProgressThrottle> throttle_;
    uint64_t received_ = 0;
};

}  // namespace

bool GFilesThread::DownloadFile(const std::string& url, const std::string& fileName) {
    Value = 0;
    bool ok = false;
    {
        FileSink sink(*this, fileName);
        const platform::HttpResult result = platform::HttpGet(url, sink);
        ok = result.Ok;
        if (ok)
            sink.Finish();
    }
    Value = 0;
    SetFileProgress();
    return ok;
}
