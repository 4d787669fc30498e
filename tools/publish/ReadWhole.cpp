/*
 * Reads a whole file into a string 64 KiB at a time, stopping at the first read that returns
 * nothing.
 */
#include "tools/publish/ReadWhole.h"

#include <vector>

#include "platform/File.h"

namespace publish {

std::string ReadWholeFile(const std::string& path) {
    platform::File file(path, platform::File::Mode::ReadDenyWrite);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (const size_t got = file.Read(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), got);
    return bytes;
}

}  // namespace publish
