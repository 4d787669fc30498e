/*
 * Compresses a string into a single bzip2 stream with one libbz2 call, into a buffer sized for the
 * worst case and trimmed to what was written, throwing on any failure.
 */
#include "tests/support/Bz2Compress.h"

#include <bzlib.h>

#include <stdexcept>

namespace testing_support {

std::string Bz2Compress(const std::string& data, int blockSize100k) {
    // libbz2's bound for the worst case: 1% larger plus 600 bytes.
    std::string out(data.size() + data.size() / 100 + 601, '\0');
    // Goes in as the room available and comes back as the bytes written, which resize uses.
    unsigned int length = static_cast<unsigned int>(out.size());
    const int rc = BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(data.data()),
                                            static_cast<unsigned int>(data.size()), blockSize100k, 0, 0);
    if (rc != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress failed with code " + std::to_string(rc));
    out.resize(length);
    return out;
}

}  // namespace testing_support
