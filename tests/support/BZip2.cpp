/*
 * Decompresses a bzip2 archive on demand from a platform::File. Each Read refills a 64 KiB input
 * buffer from the source whenever libbz2 has used it up, and calls BZ2_bzDecompress until the
 * caller's buffer is full, the source runs dry or the stream ends. Any bytes after the end of the
 * stream are rejected, and libbz2 failures go through FailBZip2 with the source path.
 */
#include "tests/support/BZip2.h"

#include <limits>
#include <string>

#include "platform/File.h"
#include "update/unpack/BZip2Failure.h"

namespace {

constexpr size_t InputBufferSize = 65536;

}  // namespace

TBZDecompressionStream::TBZDecompressionStream(platform::File& source) : source_(source), input_(InputBufferSize) {
    // Verbosity 0, the normal (fast) mode; memory from the C heap (null allocators).
    const int rc = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (rc < 0)
        FailBZip2("Cannot start decompressing", source_.Path(), rc);
}

TBZDecompressionStream::~TBZDecompressionStream() { BZ2_bzDecompressEnd(&stream_); }

size_t TBZDecompressionStream::Read(void* buffer, size_t count) {
    // avail_out is an unsigned int, so a request is cut to what it can hold.
    if (count > std::numeric_limits<unsigned int>::max())
        count = std::numeric_limits<unsigned int>::max();
    stream_.next_out = static_cast<char*>(buffer);
    stream_.avail_out = static_cast<unsigned int>(count);
    while (stream_.avail_out > 0 && !ended_) {
        if (stream_.avail_in == 0) {
            const size_t got = source_.Read(input_.data(), input_.size());
            if (got == 0)
                break;  // the archive ran out; StreamEnded tells whether that was its end
            stream_.next_in = input_.data();
            stream_.avail_in = static_cast<unsigned int>(got);
        }
        const int rc = BZ2_bzDecompress(&stream_);
        if (rc < 0)
            FailBZip2("Cannot decompress", source_.Path(), rc);
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            // An archive is one stream and nothing after it.
            if (stream_.avail_in > 0 || source_.Read(input_.data(), 1) > 0)
                FailBZip2("Data after the end of the compressed stream", source_.Path(), BZ_SEQUENCE_ERROR);
        }
        if (OnProgress)
            OnProgress();
    }
    // Bytes produced are the requested count less what libbz2 left unfilled; once ended_ is set,
    // later calls return 0.
    return count - stream_.avail_out;
}

void TBZDecompressionStream::Write(const void*, size_t) {
    FailBZip2("A decompressing stream cannot be written", source_.Path(), BZ_SEQUENCE_ERROR);
}
