#include "update/fetch/PackAssembly.h"

#include <zstd.h>

#include <memory>
#include <optional>
#include <vector>

#include "data/md5.h"
#include "platform/Error.h"
#include "platform/File.h"
#include "platform/FileMapping.h"
#include "platform/ScopedRemove.h"

namespace update {

namespace {

struct DCtxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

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

// Decodes the frames of one range as they arrive and writes their chunks.
class RangeSink : public platform::HttpSink {
public:
    RangeSink(const chunks::PackIndex& index, const PackRange& range, ZSTD_DCtx* context, Output& out,
              const std::string& packName)
        : index_(index), range_(range), context_(context), out_(out), packName_(packName), next_(range.FirstChunk) {}

    void Write(const void* data, size_t count) override {
        const char* bytes = static_cast<const char*>(data);
        while (count > 0) {
            if (next_ == range_.FirstChunk + range_.Chunks)
                throw PackFetchError(packName_ + ": more bytes than the range of " + std::to_string(range_.Length) +
                                     " from " + std::to_string(range_.Offset));
            const auto& chunk = index_.Chunks[next_];
            const size_t take = std::min<size_t>(count, chunk.PackLength - frame_.size());
            frame_.append(bytes, take);
            bytes += take;
            count -= take;
            if (frame_.size() == chunk.PackLength)
                Decode(chunk);
        }
    }
    void Finish() const {
        if (next_ != range_.FirstChunk + range_.Chunks)
            throw PackFetchError(packName_ + ": the range of " + std::to_string(range_.Length) + " bytes from " +
                                 std::to_string(range_.Offset) + " came short");
    }

private:
    void Decode(const chunks::PackChunk& chunk) {
        const std::string which = packName_ + ": chunk " + std::to_string(next_);
        if (ZSTD_findFrameCompressedSize(frame_.data(), frame_.size()) != frame_.size())
            throw PackFetchError(which + " is not one zstd frame");
        unpacked_.resize(size_t{chunk.Length} + 1);
        const size_t size = ZSTD_decompressDCtx(context_, unpacked_.data(), unpacked_.size(), frame_.data(), frame_.size());
        if (ZSTD_isError(size))
            throw PackFetchError(which + " does not decode: " + ZSTD_getErrorName(size));
        if (size != chunk.Length || chunks::HashChunk(unpacked_.data(), size) != chunk.Hash)
            throw PackFetchError(which + " does not match its index");
        out_.Write(unpacked_.data(), size);
        frame_.clear();
        ++next_;
    }

    const chunks::PackIndex& index_;
    const PackRange& range_;
    ZSTD_DCtx* context_;
    Output& out_;
    const std::string& packName_;
    size_t next_;
    std::string frame_;
    std::vector<uint8_t> unpacked_;
};

}  // namespace

void AssemblePack(const chunks::PackIndex& index, const PackPlan& plan, const std::string& oldPath,
                  const FetchPackRange& fetch, const std::string& packName, const std::string& workingPath,
                  const std::string& digest) {
    ScopedRemove removeWorking;
    removeWorking.Arm(workingPath);
    std::optional<platform::FileMapping> old;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    if (!context)
        throw PackFetchError("out of memory for zstd: " + packName);
    std::string made;
    {
        Output out(workingPath);
        size_t range = 0;
        for (size_t i = 0; i < index.Chunks.size();) {
            if (range < plan.Ranges.size() && plan.Ranges[range].FirstChunk == i) {
                const PackRange& r = plan.Ranges[range++];
                RangeSink sink(index, r, context.get(), out, packName);
                try {
                    fetch(r, sink);
                } catch (const PackFetchError&) {
                    throw;
                } catch (const platform::LocalWriteError&) {
                    throw;  // the disk, not the pack: the archive would fail the same
                } catch (const std::exception& error) {
                    throw PackFetchError(packName + ": " + error.what());
                }
                sink.Finish();
                i += r.Chunks;
                continue;
            }
            const int64_t at = plan.OldOffsets.at(i);
            const uint32_t length = index.Chunks[i].Length;
            if (at < 0)
                throw PackFetchError(packName + ": chunk " + std::to_string(i) + " has no source");
            if (!old)
                old.emplace(oldPath);
            const uint64_t from = static_cast<uint64_t>(at);
            if (from + length > old->Size())
                throw PackFetchError(oldPath + " changed while the update ran");
            const uint64_t aligned = from - from % platform::FileMapping::ViewAlignment;
            const uint8_t* view = old->View(aligned, static_cast<size_t>(from - aligned) + length);
            // The old copy may have changed since it was cut: its bytes are checked like fetched ones.
            if (chunks::HashChunk(view + (from - aligned), length) != index.Chunks[i].Hash)
                throw PackFetchError(oldPath + " changed while the update ran");
            out.Write(view + (from - aligned), length);
            ++i;
        }
        made = out.Finish();
    }
    if (made != digest)
        throw PackFetchError(packName + " assembles to other contents than listed (MD5 " + made + ", listed " + digest + ")");
    removeWorking.Release();
}

}  // namespace update
