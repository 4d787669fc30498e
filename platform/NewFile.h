#pragma once
// A file that must not exist yet (a key, never written over an older one), and what stands at a
// name before a new file goes there.
#include <string>

namespace platform {

// Creates path, failing with IoError when anything exists there (a symbolic link included: it is
// never followed), writes contents and makes them durable.
// ownerOnly: readable by the owner alone (on Windows the folder's own access rules apply).
// A file that could not be written whole is removed again.
void WriteNewFile(const std::string& path, const std::string& contents, bool ownerOnly);

// What a name is, without following a symbolic link (or on Windows a reparse point) there.
// Other: a folder, a device (NUL, /dev/null), a pipe or a socket.
enum class EntryKind { Missing, RegularFile, SymbolicLink, Other };
// Throws IoError naming path when it cannot be looked at.
EntryKind KindOfEntry(const std::string& path);

}  // namespace platform
