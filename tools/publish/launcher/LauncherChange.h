#pragma once
// What a publish with --launcher changes for players: the launcher OUTPUT serves now as its
// "self" entry, compared field by field with the one that replaces it.
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/launcher/LauncherBlock.h"

namespace publish {

// The launcher an output folder serves as its "self" entry.
struct ServedLauncher {
    std::string ListPath;                // the self entry's path in the list; "" when the list is unreadable
    std::optional<LauncherConfig> Config;  // none when its archive cannot be read as a launcher
    std::string Problem;                 // why not, naming the archive
};

// The first line of [self] in output's files.lst.bz2, its archive unpacked and read: none when
// output has no list or the list no self entry (a first publish). A list that cannot be
// unpacked gives no Config and its Problem.
std::optional<ServedLauncher> ReadServedLauncher(const std::string& output);

// One line per field that differs, "host a -> b", in the order scheme, host, mirrors, public
// key, channel, shortcut name: what moves players elsewhere or makes them refuse lists.
std::vector<std::string> LauncherDifferences(const LauncherConfig& before, const LauncherConfig& after);

}  // namespace publish
