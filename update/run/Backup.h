#pragma once
// The run's copies of game files in "backup" (when the player keeps backups), made before a
// file is replaced or removed.
#include <string>

// A copy of local at copy, made under a working name and moved into place once whole, so that
// the backup's name never holds half a file. A file that does not exist (new in this run) has
// nothing to keep. IoError when the folder cannot be made.
void KeepBackup(const std::string& local, const std::string& copy);
