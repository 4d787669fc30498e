#include "update/FetchArchive.h"

#include <optional>
#include <stdexcept>

#include "platform/File.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "update/ResumeRecord.h"
#include "update/ScopedRemove.h"

namespace {

// Raised by the sink when a partial answer does not continue the copy on disk.
struct NotTheSameArchive : std::runtime_error {
    NotTheSameArchive() : std::runtime_error("not the same archive") {}
};

// What the file holds already and which copy of the server it came from; From -1: start anew.
struct Continuation {
    int64_t From = -1;
    std::string Validator;
};

// The file is created only once the server's answer is accepted, so an error answer or a
// refused connection leaves nothing behind. A file the next run may continue (keepPartial)
// stays when the body breaks off, with the validator and listed size beside it.
class FileSink : public platform::HttpSink {
public:
    FileSink(const std::string& fileName, bool keepPartial, int64_t listedSize, Continuation continuation,
             const FetchProgress& progress)
        : fileName_(fileName),
          keepPartial_(keepPartial),
          listedSize_(listedSize),
          continuation_(std::move(continuation)),
          progress_(progress) {}

    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.Status == 206) {
            // Only the rest of the very copy on disk may be glued to it.
            const bool same = continuation_.From > 0 && answer.RangeStart == continuation_.From &&
                              (answer.Validator.empty() || answer.Validator == continuation_.Validator);
            if (!same && answer.RangeStart != 0)
                throw NotTheSameArchive();
        }
        const bool resumed = answer.Status == 206 && answer.RangeStart > 0;
        if (resumed) {
            file_.emplace(fileName_, platform::File::Mode::Append);
            received_ = static_cast<uint64_t>(continuation_.From);
        } else {
            // A record must never outlive the bytes it speaks for: gone before they are.
            if (keepPartial_)
                RemoveResumeRecord(fileName_);
            file_.emplace(fileName_, platform::File::Mode::CreateTruncate);
            if (!keepPartial_)
                remove_.Arm(fileName_);
            else if (!answer.Validator.empty())
                WriteResumeRecord(fileName_, ResumeRecord{answer.Validator, listedSize_});
        }
        whole_ = answer.Length >= 0 ? received_ + static_cast<uint64_t>(answer.Length) : 0;
        if (progress_)
            progress_(received_, whole_);
    }

    void Write(const void* data, size_t count) override {
        file_->Write(data, count);
        received_ += count;
        if (progress_)
            progress_(received_, whole_);
    }

    // Closes the complete file; its size.
    uint64_t Finish() {
        file_->Close();
        remove_.Release();
        if (keepPartial_)
            RemoveResumeRecord(fileName_);
        return received_;
    }

private:
    const std::string& fileName_;
    bool keepPartial_;
    int64_t listedSize_;
    Continuation continuation_;
    const FetchProgress& progress_;
    // Declared before the file: the file closes first, then a failed download's file goes.
    ScopedRemove remove_;
    std::optional<platform::File> file_;
    uint64_t received_ = 0;
    uint64_t whole_ = 0;
};

// The bytes of a partial archive that a range request may continue; none when there is no
// record of where they came from, or the list now gives the archive another size.
Continuation ContinuationOf(const std::string& archiveName, int64_t listedSize) {
    Continuation none;
    const std::optional<ResumeRecord> record = ReadResumeRecord(archiveName);
    if (!record || record->ListedSize != listedSize || !platform::FileExists(archiveName))
        return none;
    const uint64_t have = platform::File(archiveName, platform::File::Mode::ReadDenyWrite).Size();
    if (have == 0 || have >= static_cast<uint64_t>(listedSize))
        return none;
    return Continuation{static_cast<int64_t>(have), record->Validator};
}

}  // namespace

bool FetchWhole(platform::HttpSession& session, const std::string& url, const std::string& fileName,
                const FetchProgress& progress) {
    FileSink sink(fileName, false, -1, Continuation(), progress);
    try {
        if (!session.Get(url, sink).Ok)
            return false;
    } catch (const NotTheSameArchive&) {
        return false;  // a part nobody asked for
    }
    sink.Finish();
    return true;
}

FetchedArchive FetchArchive(platform::HttpSession& session, const std::string& url, const std::string& archiveName,
                            int64_t listedSize, const FetchProgress& progress) {
    FetchedArchive fetched;
    fetched.Outcome = ArchiveFetch::CutShort;
    Continuation continuation = ContinuationOf(archiveName, listedSize);
    // At most two requests: the rest of the partial copy, then, when the server's copy is not
    // that one after all, the whole archive.
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::HttpRequest request;
        request.Url = url;
        request.RangeStart = continuation.From;
        request.IfRange = continuation.Validator;
        FileSink sink(archiveName, true, listedSize, continuation, progress);
        platform::HttpResult result;
        try {
            result = session.Get(request, sink);
        } catch (const NotTheSameArchive&) {
            continuation = Continuation();
            continue;
        }
        if (result.Outcome == platform::HttpOutcome::Refused && result.Status == 416 && continuation.From >= 0) {
            // The copy on disk is no start of the server's archive.
            continuation = Continuation();
            continue;
        }
        if (result.Outcome == platform::HttpOutcome::Complete) {
            fetched.Size = sink.Finish();
            fetched.Outcome = ArchiveFetch::Complete;
        } else if (result.Outcome == platform::HttpOutcome::CutShort) {
            fetched.Outcome = ArchiveFetch::CutShort;
        } else {
            fetched.Outcome = ArchiveFetch::NotOpened;
        }
        break;
    }
    return fetched;
}
