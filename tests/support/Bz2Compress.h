#pragma once
// bzip2 archives for tests, made in memory with libbz2.
#include <string>

namespace testing_support {

// One bzip2 stream holding data.
std::string Bz2Compress(const std::string& data, int blockSize100k = 9);

}  // namespace testing_support
