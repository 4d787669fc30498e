#include "tools/publish/ReadWhole.h"

#include <sstream>
#include <vector>

#include "platform/File.h"
#include "platform/Files.h"

namespace publish {

std::string ReadWholeFile(const std::string& path) {
    platform::File file(path, platform::File::Mode::ReadDenyWrite);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (const size_t got = file.Read(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), got);
    return bytes;
}

std::string PublicKeyArgument(const std::string& keyOrFile) {
    if (!platform::FileExists(keyOrFile))
        return keyOrFile;
    std::istringstream lines(ReadWholeFile(keyOrFile));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.rfind("untrusted comment:", 0) != 0)
            return line;
    }
    return "";
}

}  // namespace publish
