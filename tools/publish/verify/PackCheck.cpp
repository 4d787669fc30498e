/*
 * Checks one listed file's pack against its index while the pack streams in. CheckPack fetches
 * packs/<digest>.idx whole into IndexSink and parses it. It then fetches packs/<digest>.zst
 * through FrameCheck, which decodes each frame as bytes arrive and hashes the decoded chunks with
 * MD5. Finish then confirms that every chunk came and that the MD5 equals the digest; any fault
 * comes back as one string naming the file.
 */
#include "tools/publish/verify/PackCheck.h"

#include <stdexcept>

#include "data/chunks/FrameReader.h"
#include "data/chunks/PackIndex.h"
#include "data/md5.h"
#include "tools/publish/verify/SiteReader.h"

namespace publish {

namespace {

// Far above the index of any real file (32 bytes per 64 KiB chunk).
constexpr size_t MaxIndexSize = 64u << 20;

// Holds the whole index in memory and refuses to grow past MaxIndexSize before appending; at 32
// bytes a chunk, 64 MiB is 2^21 chunks, or 128 GiB of 64 KiB chunks.
class IndexSink : public platform::HttpSink {
public:
    void Write(const void* data, size_t count) override {
        if (bytes.size() + count > MaxIndexSize)
            throw std::runtime_error("more than " + std::to_string(MaxIndexSize) + " bytes: no pack index");
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;
};

// Takes the pack's bytes as they come, one frame at a time, and checks each against the index.
class FrameCheck : public platform::HttpSink {
public:
    // Member order matters: decoder_ is declared before reader_, which is built with *decoder_,
    // and md5_ before the lambda that feeds it. DigestInit in the body runs before any Write, and
    // index must outlive the check, as the local in CheckPack does.
    FrameCheck(const chunks::PackIndex& index, const std::string& name, std::atomic<uint64_t>& bytesRead)
        : index_(index),
          name_(name),
          bytesRead_(bytesRead),
          decoder_(chunks::MakeFrameDecoder()),
          reader_(index, 0, index.Chunks.size(), name, *decoder_,
                  [this](const uint8_t* data, size_t size) { DigestUpdate(md5_, data, size); }) {
        DigestInit(md5_);
    }
    void Write(const void* data, size_t count) override {
        // Counted as they arrive, so bytesRead grows even for a pack that fails partway.
        bytesRead_ += count;
        // The reader consumes only what the index's frames cover, so any bytes it leaves mean the
        // pack runs past PackSize. The message begins with name_, which CheckPack relies on so
        // that it does not name the file twice.
        if (reader_.Write(data, count) < count)
            throw std::runtime_error(name_ + " is longer than its index says (" + std::to_string(index_.PackSize) +
                                     " bytes)");
    }
    // "" when every frame came and the file has the digest.
    std::string Finish(const std::string& digest) {
        if (!reader_.Complete())
            return name_ + " is cut short: chunk " + std::to_string(reader_.Next()) + " of " +
                   std::to_string(index_.Chunks.size()) + " is missing";
        const std::string got = DigestToHex(DigestFinal(md5_));
        if (got != digest)
            return name_ + " assembles to other contents than listed (MD5 " + got + ")";
        return "";
    }

private:
    const chunks::PackIndex& index_;
    std::string name_;
    std::atomic<uint64_t>& bytesRead_;
    TDigestContext md5_;
    chunks::FrameDecoder decoder_;
    chunks::FrameReader reader_;
};

}  // namespace

std::string CheckPack(const SiteReader& site, const std::string& digest, std::atomic<uint64_t>& bytesRead) {
    const std::string indexName = "packs/" + digest + ".idx";
    const std::string packName = "packs/" + digest + ".zst";
    IndexSink indexSink;
    const Fetched indexFetch = site.Fetch(indexName, indexSink);
    if (indexFetch.Outcome != FetchOutcome::Read)
        return indexName + (indexFetch.Outcome == FetchOutcome::Missing ? " is missing (" : " cannot be read (") +
               indexFetch.Error + ")";
    // Index bytes are added only after a successful read, unlike the pack's, which FrameCheck
    // counts as they come.
    bytesRead += indexSink.bytes.size();
    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(indexSink.bytes, indexName);
    } catch (const chunks::PackIndexError& error) {
        return error.what();
    }
    FrameCheck check(index, packName, bytesRead);
    Fetched packFetch;
    // An exception from FrameCheck, such as a pack that is too long or a frame that fails to
    // decode, becomes Failed with its message.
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
    // Read means the whole stream was delivered or a sink stopped early; Finish tells a complete,
    // matching pack from one cut short.
    return check.Finish(digest);
}

}  // namespace publish
