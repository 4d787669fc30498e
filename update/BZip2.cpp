/*
 * Decompresses a bzip2 archive read from a platform::File through libbz2's streaming interface.
 * The constructor starts a decompression state that the destructor ends. Read refills a 64 KiB
 * input buffer from the file whenever libbz2 has used it up, and decompresses into the caller's
 * buffer until it is full, the stream ends or the file runs out. Every libbz2 failure becomes a
 * BZip2Error naming the path and the code.
 */
#include "update/BZip2.h"

#include <limits>
#include <string>

#include "platform/File.h"

namespace {

constexpr size_t InputBufferSize = 65536;

std::string Describe(int code) {
    switch (code) {
    case BZ_SEQUENCE_ERROR: return "call out of sequence";
    case BZ_PARAM_ERROR: return "bad parameter";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_DATA_ERROR: return "damaged data";
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 archive";
    case BZ_UNEXPECTED_EOF: return "archive cut short";
    case BZ_CONFIG_ERROR: return "libbz2 built wrongly";
    default: return "error";
    }
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int code) {
    throw BZip2Error(what + ": " + path + " (" + Describe(code) + ", libbz2 code " + std::to_string(code) + ")", code);
}

}  // namespace

TBZDecompressionStream::TBZDecompressionStream(platform::File& source) : source_(source), input_(InputBufferSize) {
    // Verbosity 0, the normal (fast) mode; memory from the C heap (null allocators).
    const int rc = BZ2_bzDecompressInit(&stream_, 0, 0);
    // Negative libbz2 codes are errors; BZ_OK is 0.
    if (rc < 0)
        Fail("Cannot start decompressing", source_.Path(), rc);
}

TBZDecompressionStream::~TBZDecompressionStream() { BZ2_bzDecompressEnd(&stream_); }

size_t TBZDecompressionStream::Read(void* buffer, size_t count) {
    // avail_out is an unsigned int, so a larger request is cut to its maximum; the return value
    // tells how much was actually filled.
    if (count > std::numeric_limits<unsigned int>::max())
        count = std::numeric_limits<unsigned int>::max();
    stream_.next_out = static_cast<char*>(buffer);
    stream_.avail_out = static_cast<unsigned int>(count);
    // Stops once the buffer is full or the stream has ended; after the end every later Read
    // returns 0.
    while (stream_.avail_out > 0 && !ended_) {
        if (stream_.avail_in == 0) {
            const size_t got = source_.Read(input_.data(), input_.size());
            // Input is read again only once libbz2 has used up all of the previous chunk.
            if (got == 0)
                break;  // the archive ran out; StreamEnded tells whether that was its end
            stream_.next_in = input_.data();
            stream_.avail_in = static_cast<unsigned int>(got);
        }
        // Besides the errors, libbz2 returns BZ_OK for progress and BZ_STREAM_END at the end of
        // the stream.
        const int rc = BZ2_bzDecompress(&stream_);
        if (rc < 0)
            Fail("Cannot decompress", source_.Path(), rc);
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            // An archive is one stream and nothing after it.
            if (stream_.avail_in > 0 || source_.Read(input_.data(), 1) > 0)
                Fail("Data after the end of the compressed stream", source_.Path(), BZ_SEQUENCE_ERROR);
        }
        if (OnProgress)
            OnProgress();
    }
    // Bytes produced equal the request minus the space left. Example: a 100-byte request with 30
    // bytes unfilled at the file's end returns 70.
    return count - stream_.avail_out;
}

void TBZDecompressionStream::Write(const void*, size_t) {
    // Always throws; only reading is supported.
    Fail("A decompressing stream cannot be written", source_.Path(), BZ_SEQUENCE_ERROR);
}
