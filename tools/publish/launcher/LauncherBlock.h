#pragma once
// Finding and rewriting the configuration block of a built launcher program
// (launcher/ConfigBlock.h) in the program's bytes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

struct LauncherConfig {
    std::string Scheme;
    std::string Host;
    std::string PublicKey;  // "" when the launcher takes unsigned lists
    std::string ShortcutName;
    std::vector<std::string> Mirrors;  // host[:port] of each mirror of the update server
    std::string Channel = "live";  // of the signed lists it takes
    bool NewsScripts = false;      // the news page may run scripts
    uint32_t BlockVersion = 0;     // 1: built before the channel and the flags, which it cannot hold
};

// What to change; fields left empty keep the program's value.
struct LauncherChanges {
    std::optional<std::string> Scheme;
    std::optional<std::string> Host;
    std::optional<std::string> PublicKey;
    std::optional<std::string> ShortcutName;
    // Replaces every mirror: up to 8 hosts, each as valid as Host.
    std::optional<std::vector<std::string>> Mirrors;
    // A channel name (data/ListComment.h) and the news page's scripts: a launcher of block
    // version 1 has no room for them and takes only what it does anyway ("live", no scripts).
    std::optional<std::string> Channel;
    std::optional<bool> NewsScripts;
};

// The program is not one whose configuration can be rewritten, or a value does not fit.
class LauncherConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The block's values, of version 1 or 2. LauncherConfigError naming name when program is not a
// Windows program, holds no block or more than one, or its block is of another version or
// damaged.
LauncherConfig ReadLauncherConfig(const std::string& program, const std::string& name);

// The program with its block rewritten in place: same size, every other byte the same.
// LauncherConfigError for a value that does not fit or is not valid for its field.
std::string ConfigureLauncher(const std::string& program, const std::string& name, const LauncherChanges& changes);

// Whether host lies in the reserved ".invalid" domain, which never resolves: the build's
// placeholder (TORVANE_UPDATE_HOST's default) is one, and a launcher holding it updates from nowhere.
bool IsPlaceholderHost(const std::string& host);

// The update server's base URL a launcher of this configuration uses, and its mirrors'.
std::string LauncherBaseUrl(const LauncherConfig& config);
std::vector<std::string> LauncherMirrorUrls(const LauncherConfig& config);

}  // namespace publish
