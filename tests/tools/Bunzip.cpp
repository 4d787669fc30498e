/*
 * Decompresses bzip2 data through libbz2's stream API in 64 KiB output slices, appending each
 * slice to the result. The input is accepted only when decompression reaches BZ_STREAM_END with no
 * input left over; a truncated stream, a decoder error or trailing bytes each raise
 * std::runtime_error carrying name.
 */
#include "tests/tools/Bunzip.h"

#include <bzlib.h>

#include <stdexcept>
#include <vector>

#include "tests/support/TempDir.h"

namespace tools_testing {

std::string Bunzip(const std::string& compressed, const std::string& name) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw std::runtime_error("libbz2 cannot start for " + name);
    std::string out;
    std::vector<char> buffer(1 << 16);
    stream.next_in = const_cast<char*>(compressed.data());
    stream.avail_in = static_cast<unsigned>(compressed.size());
    int result = BZ_OK;
    while (result == BZ_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned>(buffer.size());
        result = BZ2_bzDecompress(&stream);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
        // With all input consumed and room still free in the output buffer, libbz2 is waiting for
        // bytes that never come; stopping leaves result at BZ_OK, reported below as incomplete,
        // instead of looping forever.
        if (result == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;  // ran out of input before the end of the stream
    }
    // Read before BZ2_bzDecompressEnd: after BZ_STREAM_END it counts the bytes that follow the
    // stream.
    const unsigned left = stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END)
        throw std::runtime_error(name + " is not a complete bzip2 stream (code " + std::to_string(result) + ")");
    if (left != 0)
        throw std::runtime_error(name + " has " + std::to_string(left) + " bytes after its bzip2 stream");
    return out;
}

// The path serves as the name in any error message.
std::string BunzipFile(const std::string& path) { return Bunzip(testing_support::ReadFileBytes(path), path); }

}  // namespace tools_testing
