#pragma once
// A whole file's bytes in memory: for the small files a run or a tool reads at once (a key, a
// signature, the hosts file, an update list, a launcher's program). Errors raise IoError
// naming the path.
#include <string>

#include "platform/File.h"

namespace platform {

// What is left of an open file, from its position to its end.
std::string ReadRest(File& file);
// The file at path, opened to read (others may read it meanwhile, not write).
std::string ReadWholeFile(const std::string& path);

}  // namespace platform
