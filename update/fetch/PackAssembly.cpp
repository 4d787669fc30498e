#include "update/fetch/PackAssembly.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "data/chunks/FrameReader.h"
#include "data/md5.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/FileMapping.h"
#include "platform/ScopedRemove.h"

namespace update {

namespace {

// The assembled file as it is written, with its MD5.
class Output {
public:
    explicit Output(const std::string& path) : file_(path, platform::File::Mode::CreateTruncate) { DigestInit(md5_); }
    void Write(const uint8_t* data, size_t count) {
        file_.Write(data, count);
        DigestUpdate(md5_, data, count);
    }
    std::string Finish() {
        file_.Close();
        return DigestToHex(DigestFinal(md5_));
    }

private:
    platform::File file_;
    TDigestContext md5_;
};

// The old copy, looked at through views of up to ViewBytes. The chunks taken from it come
// mostly in its own order, so one view serves many: a mapping per chunk costs more than the
// copying, each release stopping every thread of the process to forget its pages.
class OldCopy {
public:
    static constexpr uint64_t ViewBytes = 8u << 20;

    explicit OldCopy(const std::string& path) : mapping_(path) {}
    uint64_t Size() const { return mapping_.Size(); }
    // The length bytes from offset from (from + length at most Size()); valid until the next call.
    const uint8_t* Bytes(uint64_t from, uint32_t length) {
        if (!view_ || from < viewStart_ || from + length > viewStart_ + viewLength_) {
            viewStart_ = from - from % platform::FileMapping::ViewAlignment;
            const uint64_t wanted = std::max<uint64_t>(from - viewStart_ + length, ViewBytes);
            viewLength_ = static_cast<size_t>(std::min(wanted, Size() - viewStart_));
            view_ = mapping_.View(viewStart_, viewLength_);
        }
        return view_ + (from - viewStart_);
    }

private:
    platform::FileMapping mapping_;
    const uint8_t* view_ = nullptr;
    uint64_t viewStart_ = 0;
    size_t viewLength_ = 0;
};

// Decodes the frames of one range as they arrive and writes their chunks.
class RangeSink : public platform::HttpSink {
public:
    RangeSink(const chunks::PackIndex& index, const PackRange& range, ZSTD_DCtx& decoder, Output& out,
              const std::string& packName)
        : range_(range),
          packName_(packName),
          reader_(index, range.FirstChunk, range.Chunks, packName, decoder,
                  [&out](const uint8_t* data, size_t size) { out.Write(data, size); }) {}

    void Write(const void* data, size_t count) override {
        try {
            if (reader_.Write(data, count) < count)
                throw PackFetchError(packName_ + ": more bytes than the range of " + std::to_string(range_.Length) +
                                     " from " + std::to_string(range_.Offset));
        } catch (const chunks::FrameError& error) {
            throw PackFetchError(error.what());
        }
    }
    void Finish() const {
        if (!reader_.Complete())
            throw PackFetchError(packName_ + ": the range of " + std::to_string(range_.Length) + " bytes from " +
                                 std::to_string(range_.Offset) + " came short");
    }

private:
    const PackRange& range_;
    const std::string& packName_;
    chunks::FrameReader reader_;
};

// Decodes a whole pack's frames as its bytes arrive, one after another, and writes the file.
// Without the index nothing says where a frame ends: libzstd's stream decoder finds out.
class WholeSink : public platform::HttpSink {
public:
    WholeSink(ZSTD_DCtx* context, Output& out, uint64_t sizeLimit, uint64_t packLimit, const std::string& packName)
        : context_(context), out_(out), sizeLimit_(sizeLimit), packLimit_(packLimit), packName_(packName),
          unpacked_(ZSTD_DStreamOutSize()) {}

    void Write(const void* data, size_t count) override {
        if (count > packLimit_ - received_)
            throw PackFetchError(packName_ + ": more than the " + std::to_string(packLimit_) +
                                 " bytes a pack of this file can take");
        received_ += count;
        ZSTD_inBuffer in{data, count, 0};
        while (in.pos < in.size) {
            ZSTD_outBuffer outBuffer{unpacked_.data(), unpacked_.size(), 0};
            const size_t left = ZSTD_decompressStream(context_, &outBuffer, &in);
            if (ZSTD_isError(left))
                throw PackFetchError(packName_ + ": frame " + std::to_string(frames_) +
                                     " does not decode: " + ZSTD_getErrorName(left));
            Put(outBuffer.pos);
            ended_ = left == 0;
            if (ended_)
                ++frames_;
        }
    }
    // What the decoder still holds once the input is all in.
    void Finish() {
        for (;;) {
            ZSTD_inBuffer in{nullptr, 0, 0};
            ZSTD_outBuffer outBuffer{unpacked_.data(), unpacked_.size(), 0};
            const size_t left = ZSTD_decompressStream(context_, &outBuffer, &in);
            if (ZSTD_isError(left))
                throw PackFetchError(packName_ + ": frame " + std::to_string(frames_) +
                                     " does not decode: " + ZSTD_getErrorName(left));
            Put(outBuffer.pos);
            if (left == 0 && !ended_) {
                ended_ = true;
                ++frames_;
            }
            if (outBuffer.pos < outBuffer.size)
                break;
        }
        if (frames_ == 0 || !ended_)
            throw PackFetchError(packName_ + ": the pack ends inside frame " + std::to_string(frames_) + " (" +
                                 std::to_string(received_) + " bytes came)");
    }

private:
    void Put(size_t count) {
        if (count > sizeLimit_ - made_)
            throw PackFetchError(packName_ + ": the pack makes more than the " + std::to_string(sizeLimit_) +
                                 " bytes its listed size allows");
        made_ += count;
        out_.Write(unpacked_.data(), count);
    }

    ZSTD_DCtx* context_;
    Output& out_;
    const uint64_t sizeLimit_;
    const uint64_t packLimit_;
    const std::string& packName_;
    std::vector<uint8_t> unpacked_;
    uint64_t received_ = 0;
    uint64_t made_ = 0;
    uint64_t frames_ = 0;
    bool ended_ = false;
};

// Runs fetch, raising what the pack path raises: a PackFetchError or a refused write as they
// are, anything else as a PackFetchError naming the pack.
template <typename Fetch>
void Fetching(const Fetch& fetch, const std::string& packName) {
    try {
        fetch();
    } catch (const PackFetchError&) {
        throw;
    } catch (const platform::LocalWriteError&) {
        throw;  // the disk, not the pack: the archive would fail the same
    } catch (const std::exception& error) {
        throw PackFetchError(packName + ": " + error.what());
    }
}

chunks::FrameDecoder MakeDecoder(const std::string& packName) {
    chunks::FrameDecoder context(ZSTD_createDCtx());
    if (!context)
        throw PackFetchError("out of memory for zstd: " + packName);
    return context;
}

void CheckMade(const std::string& made, const std::string& packName, const std::string& digest) {
    if (made != digest)
        throw PackFetchError(packName + " assembles to other contents than listed (MD5 " + made + ", listed " + digest + ")");
}

// The file in its order: the old copy's chunks up to each range, then the range's bytes as
// they come, each range checked whole before the next begins.
class Assembler : public PackRangeSinks {
public:
    Assembler(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath, ZSTD_DCtx& decoder,
              Output& out, const std::string& packName)
        : index_(index), plan_(plan), oldPath_(oldPath), decoder_(decoder), out_(out), packName_(packName) {}

    platform::HttpSink& Range(size_t k) override {
        if (k != next_ || k >= plan_.Ranges.size())
            throw PackFetchError(packName_ + ": range " + std::to_string(k) + " asked for where range " +
                                 std::to_string(next_) + " was next");
        EndRange();
        const PackRange& range = plan_.Ranges[next_++];
        if (range.FirstChunk < chunk_)
            throw PackFetchError(packName_ + ": range " + std::to_string(k) + " begins before the one before ends");
        CopyOldUpTo(range.FirstChunk);
        sink_.emplace(index_, range, decoder_, out_, packName_);
        chunk_ = range.FirstChunk + range.Chunks;
        return *sink_;
    }
    // The last range checked and the old copy's chunks after it written.
    void Finish() {
        EndRange();
        if (next_ < plan_.Ranges.size())
            throw PackFetchError(packName_ + ": the range of " + std::to_string(plan_.Ranges[next_].Length) +
                                 " bytes from " + std::to_string(plan_.Ranges[next_].Offset) + " never came");
        CopyOldUpTo(index_.Chunks.size());
    }

private:
    void EndRange() {
        if (sink_)
            sink_->Finish();
        sink_.reset();
    }
    void CopyOldUpTo(size_t end) {
        for (; chunk_ < end; ++chunk_) {
            const int64_t at = plan_.OldOffsets.at(chunk_);
            const uint32_t length = index_.Chunks[chunk_].Length;
            if (at < 0)
                throw PackFetchError(packName_ + ": chunk " + std::to_string(chunk_) + " has no source");
            if (!old_)
                old_.emplace(oldPath_);
            const uint64_t from = static_cast<uint64_t>(at);
            if (from > old_->Size() || length > old_->Size() - from)
                throw PackFetchError(oldPath_ + " changed while the update ran");
            const uint8_t* bytes = old_->Bytes(from, length);
            // The old copy may have changed since it was cut: its bytes are checked like fetched ones.
            if (chunks::HashChunk(bytes, length) != index_.Chunks[chunk_].Hash)
                throw PackFetchError(oldPath_ + " changed while the update ran");
            out_.Write(bytes, length);
        }
    }

    const chunks::PackIndex& index_;
    const PackPlan& plan_;
    const std::string& oldPath_;
    ZSTD_DCtx& decoder_;
    Output& out_;
    const std::string& packName_;
    std::optional<OldCopy> old_;
    std::optional<RangeSink> sink_;
    size_t next_ = 0;   // the next range
    size_t chunk_ = 0;  // the next chunk of the file to write
};

}  // namespace

void AssembleWholePack(const FetchWholePack& fetch, uint64_t sizeLimit, uint64_t packLimit, const std::string& packName,
                       const std::string& workingPath, const std::string& digest) {
    ScopedRemove removeWorking;
    removeWorking.Arm(workingPath);
    const auto context = MakeDecoder(packName);
    // A frame's window is at most its chunk, and no publisher cuts chunks past this: a frame
    // that asks for more memory is none of theirs.
    unsigned windowLog = 10;  // libzstd's least
    while ((uint64_t{1} << windowLog) < chunks::LargestPublishedMaxSize)
        ++windowLog;
    const size_t set = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, static_cast<int>(windowLog));
    if (ZSTD_isError(set))
        throw PackFetchError("zstd refused a window of 2^" + std::to_string(windowLog) + ": " + packName);
    std::string made;
    {
        Output out(workingPath);
        WholeSink sink(context.get(), out, sizeLimit, packLimit, packName);
        Fetching([&] { fetch(sink); }, packName);
        sink.Finish();
        made = out.Finish();
    }
    CheckMade(made, packName, digest);
    removeWorking.Release();
}

void AssemblePack(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath,
                  const FetchPackRange& fetch, const std::string& packName, const std::string& workingPath,
                  const std::string& digest) {
    AssemblePackStreamed(
        index, plan, oldPath,
        [&](PackRangeSinks& ranges) {
            for (size_t k = 0; k < plan.Ranges.size(); ++k)
                fetch(plan.Ranges[k], ranges.Range(k));
        },
        packName, workingPath, digest);
}

void AssemblePackStreamed(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath,
                          const FetchPackRanges& fetch, const std::string& packName, const std::string& workingPath,
                          const std::string& digest) {
    ScopedRemove removeWorking;
    removeWorking.Arm(workingPath);
    const auto context = MakeDecoder(packName);
    std::string made;
    {
        Output out(workingPath);
        Assembler assembler(index, plan, oldPath, *context, out, packName);
        Fetching([&] { fetch(assembler); }, packName);
        assembler.Finish();
        made = out.Finish();
    }
    CheckMade(made, packName, digest);
    removeWorking.Release();
}

}  // namespace update
