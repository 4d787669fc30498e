/*
 * Reads what remains of an open file into one string, 64 KiB at a time, until Read gives 0.
 */
#include "platform/ReadWholeFile.h"

#include <vector>

namespace platform {

std::string ReadRest(File& file) {
    std::string bytes;
    const uint64_t size = file.Size();
    const uint64_t position = file.Position();
    // A position at or past the size reserves nothing; the loop still reads all there is.
    if (size > position)
        bytes.reserve(static_cast<size_t>(size - position));
    std::vector<char> buffer(1 << 16);
    while (const size_t got = file.Read(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), got);
    return bytes;
}

std::string ReadWholeFile(const std::string& path) {
    File file(path, File::Mode::ReadDenyWrite);
    return ReadRest(file);
}

}  // namespace platform
