/*
 * Checks one published pack against its index while it downloads. CheckPack fetches
 * packs/<digest>.idx whole into IndexSink, parses it, then streams packs/<digest>.zst through
 * FrameCheck. FrameCheck cuts the stream into frames at the lengths the index gives, decodes each,
 * checks its decoded length and chunk hash, and feeds the decoded bytes into an MD5 that must
 * equal digest. The result is "" when everything holds, else a message for people; bytesRead is
 * atomic so several checks can add to one total.
 */
#include "tools/publish/PackCheck.h"

#include <zstd.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/md5.h"
#include "tools/publish/SiteReader.h"

namespace publish {

namespace {

// Far above the index of any real file (32 bytes per 64 KiB chunk).
constexpr size_t MaxIndexSize = 64u << 20;

struct DCtxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class IndexSink : public platform::HttpSink {
public:
    void Write(const void* data, size_t count) override {
        // Refused before appending, so bytes never grows past MaxIndexSize: with 64 MiB held, one
        // more byte throws.
        if (bytes.size() + count > MaxIndexSize)
            throw std::runtime_error("more than " + std::to_string(MaxIndexSize) + " bytes: no pack index");
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;
};

// Takes the pack's bytes as they come, one frame at a time, and checks each against the index.
class FrameCheck : public platform::HttpSink {
public:
    FrameCheck(const chunks::PackIndex& index, const std::string& name, std::atomic<uint64_t>& bytesRead)
        : index_(index), name_(name), bytesRead_(bytesRead), context_(ZSTD_createDCtx()) {
        if (!context_)
            throw std::runtime_error("out of memory for zstd");
        DigestInit(md5_);
    }
    void Write(const void* data, size_t count) override {
        // Counted before any check, so bytes of a pack that is then rejected still count as read.
        bytesRead_ += count;
        const char* bytes = static_cast<const char*>(data);
        while (count > 0) {
            // Every indexed chunk is complete yet bytes remain.
            if (next_ == index_.Chunks.size())
                throw std::runtime_error(name_ + " is longer than its index says (" + std::to_string(index_.PackSize) +
                                         " bytes)");
            const auto& chunk = index_.Chunks[next_];
            // Takes only what completes the current frame: with PackLength 100, 60 bytes already
            // held and 70 arriving, 40 are taken, the frame is checked, and the remaining 30 start
            // the next frame.
            const size_t take = std::min<size_t>(count, chunk.PackLength - frame_.size());
            frame_.append(bytes, take);
            bytes += take;
            count -= take;
            if (frame_.size() == chunk.PackLength)
                CheckFrame();
        }
    }
    // "" when every frame came and the file has the digest.
    std::string Finish(const std::string& digest) {
        // Also catches a last frame that arrived only partly, since next_ advances only when a
        // frame is complete.
        if (next_ < index_.Chunks.size())
            return name_ + " is cut short: chunk " + std::to_string(next_) + " of " +
                   std::to_string(index_.Chunks.size()) + " is missing";
        // The MD5 covers the decoded chunks in index order, that is, the reassembled file.
        const std::string got = DigestToHex(DigestFinal(md5_));
        if (got != digest)
            return name_ + " assembles to other contents than listed (MD5 " + got + ")";
        return "";
    }

private:
    void CheckFrame() {
        const auto& chunk = index_.Chunks[next_];
        const std::string which = name_ + ": chunk " + std::to_string(next_) + " at " + std::to_string(chunk.PackOffset);
        // A frame that ends before its indexed length or runs past it does not match frame_.size()
        // and is refused.
        if (ZSTD_findFrameCompressedSize(frame_.data(), frame_.size()) != frame_.size())
            throw std::runtime_error(which + " is not one zstd frame of " + std::to_string(chunk.PackLength) + " bytes");
        // One byte more than Length: a frame that decodes to too much either fills that byte and
        // fails the length check below or fails to decode for lack of room; it can never pass as
        // exactly Length.
        unpacked_.resize(size_t{chunk.Length} + 1);
        const size_t size = ZSTD_decompressDCtx(context_.get(), unpacked_.data(), unpacked_.size(), frame_.data(), frame_.size());
        if (ZSTD_isError(size))
            throw std::runtime_error(which + " does not decode: " + ZSTD_getErrorName(size));
        if (size != chunk.Length)
            throw std::runtime_error(which + " decodes to " + std::to_string(size) + " bytes, the index says " +
                                     std::to_string(chunk.Length));
        // The chunk hash is taken over the decoded bytes, not the frame.
        if (chunks::HashChunk(unpacked_.data(), size) != chunk.Hash)
            throw std::runtime_error(which + " does not match its hash");
        DigestUpdate(md5_, unpacked_.data(), size);
        // Emptied so the next bytes written start the next chunk's frame.
        frame_.clear();
        ++next_;
    }

    const chunks::PackIndex& index_;
    std::string name_;
    std::atomic<uint64_t>& bytesRead_;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> context_;
    TDigestContext md5_;
    size_t next_ = 0;
    std::string frame_;
    std::vector<uint8_t> unpacked_;
};

}  // namespace

std::string CheckPack(const SiteReader& site, const std::string& digest, std::atomic<uint64_t>& bytesRead) {
    const std::string indexName = "packs/" + digest + ".idx";
    const std::string packName = "packs/" + digest + ".zst";
    IndexSink indexSink;
    const Fetched indexFetch = site.Fetch(indexName, indexSink);
    // A missing index and an unreadable one get different wording, each with the fetch's error
    // text.
    if (indexFetch.Outcome != FetchOutcome::Read)
        return indexName + (indexFetch.Outcome == FetchOutcome::Missing ? " is missing (" : " cannot be read (") +
               indexFetch.Error + ")";
    // IndexSink does not count, so the index bytes are added here once it has arrived.
    bytesRead += indexSink.bytes.size();
    chunks::PackIndex index;
    // A damaged index is reported as a message, not thrown.
    try {
        index = chunks::ReadPackIndex(indexSink.bytes, indexName);
    } catch (const chunks::PackIndexError& error) {
        return error.what();
    }
    FrameCheck check(index, packName, bytesRead);
    Fetched packFetch;
    // FrameCheck throws at the first bad frame; that exception becomes a Failed outcome with its
    // message.
    try {
        packFetch = site.Fetch(packName, check);
    } catch (const std::exception& error) {
        packFetch.Outcome = FetchOutcome::Failed;
        packFetch.Error = error.what();
    }
    if (packFetch.Outcome == FetchOutcome::Missing)
        return packName + " is missing (" + packFetch.Error + ")";
    if (packFetch.Outcome == FetchOutcome::Failed)
        return packFetch.Error.find(packName) != std::string::npos ? packFetch.Error : packName + ": " + packFetch.Error;
    // Only a fully read pack gets here; Finish still checks that no chunk is missing and the MD5
    // matches.
    return check.Finish(digest);
}

}  // namespace publish
