#pragma once
// The desktop shortcut that starts the updater (not the game) in the game folder.
#include <string>

#include "data/Misc.h"

// The current user's desktop folder, without a trailing "\".
std::string DesktopFolder();

// The full name of this program's executable.
std::string OwnProgramPath();

// Writes a shell link at linkPath, replacing an older one.
void SaveShortcut(const std::string& linkPath, const std::string& target, const std::string& workingDirectory,
                  const std::string& description);

// When the settings' ShortcutDone entry is "0": the shortcut named by the ShortcutName entry on
// the desktop, to this program, working in GameDir. Returns its path, or "" when not due.
std::string MakeDesktopShortcut(const TStringList& settings);
