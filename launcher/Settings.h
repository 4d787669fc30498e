#pragma once
// The launcher's settings list: eight texts at fixed indexes, built into the program and filled
// the same way on every start (nothing is read from disk for it).
#include <cstddef>
#include <string>
#include <vector>

#include "data/Misc.h"

namespace Setting {
enum Index : size_t {
    GameDir = 0,       // the game folder: the current directory at start, with a trailing "\"
    NewsUrl = 1,       // UpdateUrl + "index.html"
    UpdateUrl = 2,     // base URL of the update server
    ShortcutName = 3,  // file name of the desktop shortcut, without ".lnk"
    ShortcutDone = 4,  // "0": make the desktop shortcut at start
    CreateBackup = 5,  // "1": runs keep copies of the files they replace
    Revision = 6,      // the installed revision each run compares with the list's
    GameExe = 7,       // the game program, relative to GameDir
    Count = 8,
};
}  // namespace Setting

// The update server of the configuration block: the build's TORVANE_UPDATE_HOST, or the host
// configure-launcher wrote into this program.
std::string BuiltInUpdateUrl();
// The base URLs of the block's mirrors: the same scheme and path on each mirror host.
std::vector<std::string> BuiltInMirrorUrls();

// The list for a game folder and an update server base URL.
TStringList MakeSettings(const std::string& currentDirectory, const std::string& updateUrl);
// The list as the program fills it at start: the current directory and the built-in server.
TStringList MakeSettings();
