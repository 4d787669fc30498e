#pragma once
// A read-only stream that decompresses a bzip2 archive read from another stream, one libbz2
// call at a time: the plain reference that the engine's block-parallel decoder is held against.
#include <bzlib.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "update/unpack/BZip2Failure.h"

namespace platform {
class File;
}

class TBZDecompressionStream {
public:
    explicit TBZDecompressionStream(platform::File& source);  // BZip2Error when libbz2 refuses
    ~TBZDecompressionStream();
    TBZDecompressionStream(const TBZDecompressionStream&) = delete;
    TBZDecompressionStream& operator=(const TBZDecompressionStream&) = delete;

    // Up to count decompressed bytes; fewer only at the end of the data.
    size_t Read(void* buffer, size_t count);
    // Always refused: this stream only decompresses.
    [[noreturn]] void Write(const void* data, size_t count);

    // True once libbz2 reported the end of the compressed stream.
    bool StreamEnded() const { return ended_; }

    // Fires after every decompression call.
    std::function<void()> OnProgress;

private:
    platform::File& source_;
    bz_stream stream_{};
    std::vector<char> input_;
    bool ended_ = false;
};
