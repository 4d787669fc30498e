#pragma once
// What the publisher writes for a file's contents: its pack index and its pack (each chunk its
// own zstd frame), in memory.
#include <string>

namespace testing_support {

struct PackBytes {
    std::string Index;
    std::string Pack;
};

PackBytes MakePack(const std::string& contents);

}  // namespace testing_support
