#pragma once
// The game options the settings dialog edits, held the way its controls hold them (selected
// indexes and check marks), with loading from and saving to the game's option file.
#include <string>

#include "data/Misc.h"

struct GameOptions {
    int Resolution = -1;     // index into ResolutionItems(); -1: none selected
    int ColorQuality = -1;   // index into ColorQualityItems()
    int RefreshRate = -1;    // index into RefreshRateItems()
    bool LowDetail = false;  // "IsKeepMinFrameRate"
    bool FullScreen = false; // "StartupFullScreen"
    int Looting = -1;        // index into LootingItems(), the value of "PartyLooting"
    bool CreateBackup = false;

    bool operator==(const GameOptions& other) const;
};

// The entries of the dialog's drop-down lists, in order.
const TStringList& ResolutionItems();
const TStringList& ColorQualityItems();
const TStringList& RefreshRateItems();
const TStringList& LootingItems();

// currentDirectory + "\system\option.ini".
std::string OptionFilePath(const std::string& currentDirectory);

// Reads the options from optionFile (a missing file or key gives the defaults); CreateBackup
// comes from the settings' CreateBackup entry.
GameOptions LoadGameOptions(const std::string& optionFile, const TStringList& settings);

// When optionFile exists, writes its keys (a resolution or refresh rate left unselected is
// left as the file has it); then, in any case, sets the settings' CreateBackup entry and
// writes it to GameDir + "_settings.ini". Returns false when there was no option file to
// write. A key that cannot be written raises platform::IoError naming the file; the rest is
// skipped.
bool ApplyGameOptions(const GameOptions& options, const std::string& optionFile, TStringList& settings);
