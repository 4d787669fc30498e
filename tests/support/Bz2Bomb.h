#pragma once
// bzip2 streams that unpack to far more than they hold, made in a moment: blocks of zero bytes
// (about 5 MB each) whose compressed bits are all the same, laid end to end.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

struct Bz2Bomb {
    std::string Archive;
    uint64_t Unpacked = 0;  // the zero bytes it unpacks to
};

// A complete, valid stream of blocks blocks of zeros: its end and combined CRC are right.
Bz2Bomb ZeroBomb(size_t blocks);
// A stream of such blocks that never reaches its end: the first bytes bytes of one that would go
// on for ever.
std::string EndlessZeros(size_t bytes);

}  // namespace testing_support
