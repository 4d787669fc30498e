#include "update/fetch/FetchArchive.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/File.h"
#include "platform/Files.h"
#include "platform/HttpSession.h"
#include "update/fetch/ResumeRecord.h"
#include "platform/ScopedRemove.h"
#include "data/WorkingNames.h"

namespace {

// Raised by the sink when a partial answer does not continue the copy on disk.
struct NotTheSameArchive : std::runtime_error {
    NotTheSameArchive() : std::runtime_error("not the same archive") {}
};

// Raised by the sink once the body would pass its limit, before a byte too many is kept.
struct BodyTooLarge : std::runtime_error {
    BodyTooLarge() : std::runtime_error("the body is larger than allowed") {}
};

// A part that breaks off can be continued only with its record beside it. Writing one costs a
// file of its own, so a small archive gets it only when it breaks off; a large one also once
// this much has come, so that a kill leaves it to be continued too.
constexpr uint64_t RecordAfter = 1024 * 1024;

// What the file holds already and which copy of the server it came from; From -1: start anew.
struct Continuation {
    int64_t From = -1;
    std::string Validator;
    bool RecordOnDisk = false;  // a record is there, usable or not
};

// The file is created only once the server's answer is accepted, so an error answer or a
// refused connection leaves nothing behind. A file the next run may continue (keepPartial)
// stays when the body breaks off, with the validator and listed size beside it; without a
// record it could not be continued, so until one is written it goes like any failed download.
// The whole file never holds more than limit bytes: an answer that announces more, or a body
// that would pass it, raises BodyTooLarge.
class FileSink : public platform::HttpSink {
public:
    FileSink(const std::string& fileName, bool keepPartial, int64_t listedSize, uint64_t limit,
             Continuation continuation, const FetchProgress& progress, size_t memoryLimit = 0)
        : fileName_(fileName),
          keepPartial_(keepPartial),
          listedSize_(listedSize),
          limit_(limit),
          continuation_(std::move(continuation)),
          progress_(progress),
          memoryLimit_(memoryLimit) {}

    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.Status == 206) {
            // Only the rest of the very copy on disk may be glued to it.
            const bool same = continuation_.From > 0 && answer.RangeStart == continuation_.From &&
                              (answer.Validator.empty() || answer.Validator == continuation_.Validator);
            if (!same && answer.RangeStart != 0)
                throw NotTheSameArchive();
        }
        const bool resumed = answer.Status == 206 && answer.RangeStart > 0;
        const uint64_t before = resumed ? static_cast<uint64_t>(continuation_.From) : 0;
        if (answer.Length >= 0 && static_cast<uint64_t>(answer.Length) > limit_ - std::min(before, limit_))
            throw BodyTooLarge();
        resumed_ = resumed;
        if (resumed) {
            file_.emplace(fileName_, platform::File::Mode::Append);
            received_ = static_cast<uint64_t>(continuation_.From);
            recorded_ = true;
        } else {
            // A record must never outlive the bytes it speaks for: gone before they are.
            if (keepPartial_ && continuation_.RecordOnDisk)
                RemoveResumeRecord(fileName_);
            validator_ = answer.Validator;
            // A small archive needs no file of its own: it is unpacked straight from memory.
            inMemory_ = memoryLimit_ > 0 && answer.Length >= 0 && static_cast<uint64_t>(answer.Length) <= memoryLimit_;
            if (inMemory_) {
                // An older part (one the server would not continue, or left by a kill) goes, as a
                // new file would have replaced it.
                // Room only for bytes that come, not for what the server announced.
                platform::RemoveFile(fileName_);
            } else
                CreateFile();
        }
        start_ = received_;
        whole_ = answer.Length >= 0 ? received_ + static_cast<uint64_t>(answer.Length) : 0;
        if (progress_)
            progress_(received_, whole_);
    }

    void Write(const void* data, size_t count) override {
        if (count > limit_ - std::min(received_, limit_))
            throw BodyTooLarge();
        if (inMemory_ && memory_.size() + count > memoryLimit_)
            Spill();  // more than the server announced
        if (inMemory_)
            memory_.append(static_cast<const char*>(data), count);
        else
            file_->Write(data, count);
        received_ += count;
        if (keepPartial_ && !recorded_ && received_ - start_ >= RecordAfter)
            KeepForLater();
        if (progress_)
            progress_(received_, whole_);
    }

    // The body broke off: what came stays for a later run, with its record when the server
    // gave a validator.
    void KeepForLater() {
        if (!keepPartial_)
            return;
        if (inMemory_)
            Spill();
        if (!file_)
            return;
        if (!recorded_ && !validator_.empty()) {
            WriteResumeRecord(fileName_, ResumeRecord{validator_, listedSize_});
            recorded_ = true;
        }
        // Without a record the part could never be continued: it goes with the sink.
        if (recorded_)
            remove_.Release();
    }

    // Nothing of this file may stay, nor its record: it can never become the archive.
    void Discard() {
        file_.reset();
        platform::RemoveFile(fileName_);
        if (keepPartial_)
            RemoveResumeRecord(fileName_);
        remove_.Release();
        recorded_ = false;
    }

    // Closes the complete file; its size.
    uint64_t Finish() {
        if (inMemory_)
            return received_;
        file_->Close();
        remove_.Release();
        if (recorded_)
            RemoveResumeRecord(fileName_);
        return received_;
    }

    // The session makes the request again after an answer broke off: the bytes go, and the
    // next answer starts the file anew. A part a later request can continue (the rest of a copy
    // on disk, or bytes with a validator) stays instead: it is worth more than a fresh start.
    bool Restart() override {
        if (resumed_ || (keepPartial_ && !validator_.empty() && received_ > 0))
            return false;
        Discard();
        std::string().swap(memory_);
        inMemory_ = false;
        continuation_ = Continuation();
        validator_.clear();
        start_ = received_ = whole_ = 0;
        return true;
    }

    bool InMemory() const { return inMemory_; }
    std::string TakeMemory() { return std::move(memory_); }

private:
    void CreateFile() {
        file_.emplace(fileName_, platform::File::Mode::CreateTruncate);
        remove_.Arm(fileName_);
    }

    // From memory to the file, for good.
    void Spill() {
        CreateFile();
        file_->Write(memory_.data(), memory_.size());
        std::string().swap(memory_);
        inMemory_ = false;
    }

    const std::string& fileName_;
    bool keepPartial_;
    int64_t listedSize_;
    uint64_t limit_;
    Continuation continuation_;
    const FetchProgress& progress_;
    const size_t memoryLimit_;
    bool inMemory_ = false;
    std::string memory_;
    // Declared before the file: the file closes first, then a failed download's file goes.
    ScopedRemove remove_;
    std::optional<platform::File> file_;
    std::string validator_;  // of a fresh answer, for its record
    bool recorded_ = false;  // a record of this file is on disk
    bool resumed_ = false;   // the answer continues the copy on disk
    uint64_t start_ = 0;
    uint64_t received_ = 0;
    uint64_t whole_ = 0;
};

// The bytes of a partial archive that a range request may continue; none when there is no
// record of where they came from, or the list now gives the archive another size.
Continuation ContinuationOf(const std::string& archiveName, int64_t listedSize) {
    Continuation none;
    const std::optional<ResumeRecord> record = ReadResumeRecord(archiveName);
    none.RecordOnDisk = record || platform::FileExists(archiveName + ResumeSuffix);
    if (!record || record->ListedSize != listedSize || !platform::FileExists(archiveName))
        return none;
    const uint64_t have = platform::File(archiveName, platform::File::Mode::ReadDenyWrite).Size();
    if (have == 0 || have >= static_cast<uint64_t>(listedSize))
        return none;
    return Continuation{static_cast<int64_t>(have), record->Validator, true};
}

// The whole archive after all; a record of the old part may still be there to remove.
Continuation StartOver(const Continuation& continuation) {
    Continuation whole;
    whole.RecordOnDisk = continuation.RecordOnDisk;
    return whole;
}

}  // namespace

bool HostUnreachable(const platform::HttpSession& session, const platform::HttpResult& result) {
    if (result.Ok || session.Aborted())
        return false;
    return result.TimedOut || (result.Outcome == platform::HttpOutcome::NotOpened && result.Status == 0);
}

bool FetchWhole(platform::HttpSession& session, const std::string& url, const std::string& fileName,
                const FetchProgress& progress, uint64_t byteLimit, bool* unreachable, std::string* answeredBy) {
    if (unreachable)
        *unreachable = false;
    if (answeredBy)
        answeredBy->clear();
    FileSink sink(fileName, false, -1, byteLimit, Continuation(), progress);
    try {
        const platform::HttpResult result = session.Get(url, sink);
        if (!result.Ok) {
            if (unreachable)
                *unreachable = HostUnreachable(session, result);
            return false;
        }
        if (answeredBy)
            *answeredBy = result.FinalUrl.empty() ? url : result.FinalUrl;
    } catch (const NotTheSameArchive&) {
        return false;  // a part nobody asked for
    } catch (const BodyTooLarge&) {
        return false;  // the sink removes what came
    }
    sink.Finish();
    return true;
}

FetchedArchive FetchArchive(platform::HttpSession& session, const std::string& url, const std::string& archiveName,
                            int64_t listedSize, const FetchProgress& progress, size_t memoryLimit) {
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
        FileSink sink(archiveName, true, listedSize, static_cast<uint64_t>(std::max<int64_t>(listedSize, 0)),
                      continuation, progress, memoryLimit);
        platform::HttpResult result;
        try {
            result = session.Get(request, sink);
        } catch (const NotTheSameArchive&) {
            continuation = StartOver(continuation);
            continue;
        } catch (const BodyTooLarge&) {
            sink.Discard();
            fetched.Outcome = ArchiveFetch::TooLarge;
            fetched.Failure = url + ": the archive is larger than the list says (" + std::to_string(listedSize) +
                              " bytes)";
            break;
        }
        if (result.Outcome == platform::HttpOutcome::Refused && result.Status == 416 && continuation.From >= 0) {
            // The copy on disk is no start of the server's archive.
            continuation = StartOver(continuation);
            continue;
        }
        fetched.Unreachable = HostUnreachable(session, result);
        if (result.Outcome == platform::HttpOutcome::Complete) {
            fetched.Size = sink.Finish();
            fetched.Outcome = ArchiveFetch::Complete;
            if (sink.InMemory()) {
                fetched.InMemory = true;
                fetched.Bytes = sink.TakeMemory();
            }
        } else if (result.Outcome == platform::HttpOutcome::CutShort) {
            sink.KeepForLater();
            fetched.Outcome = ArchiveFetch::CutShort;
            fetched.Failure = result.Error;
        } else {
            fetched.Outcome = ArchiveFetch::NotOpened;
            fetched.Failure = result.Error;
            fetched.Gone = result.Status == 404 || result.Status == 410;
        }
        break;
    }
    return fetched;
}
