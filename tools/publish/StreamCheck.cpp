/*
 * Checks a bzip2 archive while it streams in: each write is decompressed through a 64 KiB buffer,
 * and the decoded bytes are MD5-digested, counted and optionally passed to a callback. The first
 * problem found is kept and later writes only count bytes. Finish reports an empty or cut-short
 * archive and gives the digest only when the stream ended with nothing wrong.
 */
#include "tools/publish/StreamCheck.h"

namespace publish {

StreamCheck::StreamCheck(std::function<void(const char*, size_t)> unpacked)
    : output_(1 << 16), unpacked_(std::move(unpacked)) {
    DigestInit(digest_);
    // A failed start is kept as the problem, so every later write is only counted.
    const int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code != BZ_OK)
        result_.Problem = "libbz2 cannot start decompressing (code " + std::to_string(code) + ")";
}

StreamCheck::~StreamCheck() { BZ2_bzDecompressEnd(&stream_); }

void StreamCheck::Write(const void* data, size_t count) {
    // Counted before the problem check, so ArchiveSize is every byte received.
    result_.ArchiveSize += count;
    if (!result_.Problem.empty() || count == 0)
        return;
    // Any non-empty write after the stream ended is trailing data.
    if (ended_) {
        result_.Problem = "data after the end of its bzip2 stream";
        return;
    }
    stream_.next_in = const_cast<char*>(static_cast<const char*>(data));
    stream_.avail_in = static_cast<unsigned>(count);
    for (;;) {
        stream_.next_out = output_.data();
        stream_.avail_out = static_cast<unsigned>(output_.size());
        const int code = BZ2_bzDecompress(&stream_);
        const size_t got = output_.size() - stream_.avail_out;
        DigestUpdate(digest_, output_.data(), got);
        result_.ContentSize += got;
        if (unpacked_ && got > 0)
            unpacked_(output_.data(), got);
        // Input left over after the end in this same write is trailing data too.
        if (code == BZ_STREAM_END) {
            ended_ = true;
            if (stream_.avail_in > 0)
                result_.Problem = "data after the end of its bzip2 stream";
            return;
        }
        if (code != BZ_OK) {
            result_.Problem = code == BZ_DATA_ERROR_MAGIC ? "not a bzip2 archive"
                                                          : "damaged bzip2 data (libbz2 code " + std::to_string(code) + ")";
            return;
        }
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
