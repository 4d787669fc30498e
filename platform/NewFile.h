#pragma once
// A file that must not exist yet (a key, never written over an older one).
#include <string>

namespace platform {

// Creates path, failing with IoError when it exists, writes contents and makes them durable.
// ownerOnly: readable by the owner alone (on Windows the folder's own access rules apply).
// A file that could not be written whole is removed again.
void WriteNewFile(const std::string& path, const std::string& contents, bool ownerOnly);

}  // namespace platform
