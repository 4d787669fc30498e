#pragma once
// A read-only stream that decompresses a bzip2 archive read from another stream.
#include <bzlib.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace platform {
class File;
}

class BZip2Error : public std::runtime_error {
public:
    BZip2Error(const std::string& message, int code) : std::runtime_error(message), Code(code) {}
    int Code;
};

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
