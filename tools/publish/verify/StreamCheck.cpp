/*
 * Validates a bzip2 archive incrementally as a sink. Each Write feeds bytes to libbz2, hashes the
 * decoded output with MD5, optionally passes it on, and enforces the archive and content limits.
 * Any fault is recorded in the result and raised as StopReading, which ends the fetch. Finish then
 * reports the problem, or the digest once the stream has ended cleanly.
 */
#include "tools/publish/verify/StreamCheck.h"

#include <algorithm>

namespace publish {

namespace {

// With ContentPerArchiveByte these give ListedArchiveLimits its numbers: a 1000-byte archive may
// unpack to 1,000,000 bytes, which is raised to this 64 MiB floor.
constexpr uint64_t MinContentBound = 64ull << 20;
constexpr uint64_t ContentPerArchiveByte = 1000;

// "BZh" and the block size digit; false as soon as a byte of head differs.
bool CanBeBzip2(const std::string& head) {
    static const char signature[] = "BZh";
    // Checks only the bytes held so far, so a 2-byte head "BZ" passes until more arrive; "BZh9"
    // passes and "BZh0" fails.
    for (size_t i = 0; i < head.size() && i < 4; ++i) {
        if (i < 3 ? head[i] != signature[i] : (head[i] < '1' || head[i] > '9'))
            return false;
    }
    return true;
}

}  // namespace

StreamLimits ListedArchiveLimits(uint64_t listedSize) {
    StreamLimits limits;
    limits.MaxArchive = listedSize;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // Multiplies only when the result cannot overflow; above max / 1000 the cap is simply the
    // largest value.
    limits.MaxContent = listedSize > max / ContentPerArchiveByte ? max : listedSize * ContentPerArchiveByte;
    if (limits.MaxContent < MinContentBound)
        limits.MaxContent = MinContentBound;
    return limits;
}

StreamCheck::StreamCheck(std::function<void(const char*, size_t)> unpacked, StreamLimits limits)
    : limits_(limits), output_(1 << 16), unpacked_(std::move(unpacked)) {
    DigestInit(digest_);
    // A failure here is stored as the problem, so the first Write stops at once and Finish reports
    // it.
    const int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code != BZ_OK)
        result_.Problem = "libbz2 cannot start decompressing (code " + std::to_string(code) + ")";
}

StreamCheck::~StreamCheck() { BZ2_bzDecompressEnd(&stream_); }

void StreamCheck::Fail(const std::string& problem) {
    result_.Problem = problem;
    throw StopReading();
}

void StreamCheck::Write(const void* data, size_t count) {
    // Counted before any check, so ArchiveSize reports every byte offered, even after reading was
    // stopped.
    result_.ArchiveSize += count;
    if (!result_.Problem.empty())
        throw StopReading();
    // Zero-byte writes change nothing and are not treated as data after the end.
    if (count == 0)
        return;
    if (ended_)
        Fail("data after the end of its bzip2 stream");
    if (result_.ArchiveSize > limits_.MaxArchive)
        Fail("more than " + std::to_string(limits_.MaxArchive) + " bytes: reading stopped there");
    // The signature may arrive split over several writes: only the bytes still missing from the
    // first four are taken, and the check repeats until four are held.
    if (head_.size() < 4) {
        head_.append(static_cast<const char*>(data), std::min<size_t>(count, 4 - head_.size()));
        if (!CanBeBzip2(head_))
            Fail("not a bzip2 archive: it does not begin with \"BZh\" and a block size digit");
    }
    stream_.next_in = const_cast<char*>(static_cast<const char*>(data));
    stream_.avail_in = static_cast<unsigned>(count);
    // Drains libbz2 through the 64 KiB buffer, since one Write may unpack to many buffers; every
    // piece is hashed and size-checked before it is passed on.
    for (;;) {
        stream_.next_out = output_.data();
        stream_.avail_out = static_cast<unsigned>(output_.size());
        const int code = BZ2_bzDecompress(&stream_);
        const size_t got = output_.size() - stream_.avail_out;
        DigestUpdate(digest_, output_.data(), got);
        result_.ContentSize += got;
        // Checked after each buffer, so unpacking stops at most one buffer past the limit, and
        // that buffer never reaches unpacked.
        if (result_.ContentSize > limits_.MaxContent)
            Fail("unpacks to more than " + std::to_string(limits_.MaxContent) + " bytes: unpacking stopped there");
        if (unpacked_ && got > 0)
            unpacked_(output_.data(), got);
        if (code == BZ_STREAM_END) {
            ended_ = true;
            // Bytes left in this same write after the end are a second stream or trailing data.
            if (stream_.avail_in > 0)
                Fail("data after the end of its bzip2 stream");
            return;
        }
        if (code != BZ_OK)
            Fail(code == BZ_DATA_ERROR_MAGIC ? "not a bzip2 archive"
                                             : "damaged bzip2 data (libbz2 code " + std::to_string(code) + ")");
        // A buffer not filled up means libbz2 holds nothing more for the input it was given.
        if (stream_.avail_in == 0 && got < output_.size())
            return;
    }
}

StreamCheck::Result StreamCheck::Finish() {
    if (result_.Problem.empty() && !ended_)
        result_.Problem = result_.ArchiveSize == 0 ? "empty, not a bzip2 archive" : "cut short: its bzip2 stream does not end";
    if (result_.Problem.empty())
        result_.Digest = DigestToHex(DigestFinal(digest_));
    return result_;
}

}  // namespace publish
