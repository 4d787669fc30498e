#pragma once
// Small whole-file reads of the publisher's commands (a launcher program, a key file).
#include <string>

namespace publish {

// IoError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A minisign public key given as its base64 line or as the path of a key file (whose first
// line is the untrusted comment); the line, without its line end.
std::string PublicKeyArgument(const std::string& keyOrFile);

}  // namespace publish
