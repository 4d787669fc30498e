#pragma once
// Small whole-file reads of the publisher's commands (a launcher program).
#include <string>

namespace publish {

// IoError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace publish
