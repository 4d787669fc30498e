#pragma once
// The highest revision a game folder accepted from a signed update list, kept in its
// "torvane.state": one line "rev|N". Written under a working name, made durable, then renamed
// over the old one, so a crash leaves the old record or the new one, never a half.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

inline constexpr char AcceptedRevisionFile[] = "torvane.state";

// The record is there but is not one this program wrote.
class AcceptedRevisionDamaged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// nullopt when the file does not exist (no signed list accepted yet); AcceptedRevisionDamaged
// or IoError naming the file when it cannot be read or holds anything but the record.
std::optional<int64_t> ReadAcceptedRevision(const std::string& path);
// IoError naming the file when it cannot be written; the old record stays then.
void WriteAcceptedRevision(const std::string& path, int64_t rev);
