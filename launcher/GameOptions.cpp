/*
 * Translates between the settings dialog's list indexes and the keys of the game's INI option
 * file, read and written through the Windows private-profile functions. Loading maps the viewport
 * sides, colour bits and refresh rate to indexes, giving -1 where no entry matches, and reads
 * booleans leniently so that hand-edited text still loads; the backup choice comes from the
 * launcher's settings list. Applying writes the game keys only when the file already exists, then
 * stores the backup choice both in the settings list and in the launcher's own INI file.
 * ViewportX, ViewportY and RefreshRates must stay in the same order as ResolutionItems and
 * RefreshRateItems.
 */
#include "launcher/GameOptions.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <regex>

#include "launcher/Settings.h"
#include "platform/Error.h"
#include "platform/Files.h"

// Compares all seven fields.
bool GameOptions::operator==(const GameOptions& other) const {
    return Resolution == other.Resolution && ColorQuality == other.ColorQuality && RefreshRate == other.RefreshRate &&
           LowDetail == other.LowDetail && FullScreen == other.FullScreen && Looting == other.Looting &&
           CreateBackup == other.CreateBackup;
}

const TStringList& ResolutionItems() {
    static const TStringList items{"640x480", "800x600", "1024x768", "1280x960", "1280x1024"};
    return items;
}
const TStringList& ColorQualityItems() {
    static const TStringList items{"32 Bit", "16 Bit"};
    return items;
}
const TStringList& RefreshRateItems() {
    static const TStringList items{"60 hz", "75 hz", "85 hz", "100 hz"};
    return items;
}
const TStringList& LootingItems() {
    static const TStringList items{"Finders Keepers", "Random", "Random including spoil", "By turn",
                                   "By turn including spoil"};
    return items;
}

namespace {

const char* const Video = "Video";
const char* const Game = "Game";

// Parallel to ResolutionItems: index 3 writes 1280 and 960.
const char* const ViewportX[] = {"640", "800", "1024", "1280", "1280"};
const char* const ViewportY[] = {"480", "600", "768", "960", "1024"};
// Parallel to RefreshRateItems and used in both directions: the file's 85 loads as index 2, and
// index 2 saves 85.
const int RefreshRates[] = {60, 75, 85, 100};

std::string ReadString(const std::string& file, const char* section, const char* key, const char* fallback) {
    char buffer[2048];
    // The return is the length copied without the NUL; a value longer than the buffer comes back
    // cut to 2047 characters.
    const DWORD length = GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file.c_str());
    return std::string(buffer, length);
}

// Decimal integer text to its value; false for anything else (also out of range).
bool ParseInteger(const std::string& text, long& value) {
    // The pattern is checked first because strtol alone would accept leading blanks and stop at
    // trailing text: " 5" and "5x" are refused here.
    static const std::regex integer("[+-]?[0-9]+");
    if (!std::regex_match(text, integer))
        return false;
    errno = 0;
    value = std::strtol(text.c_str(), nullptr, 10);
    // errno catches overflow, so "99999999999" is refused and the caller falls back.
    return errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

int ReadInteger(const std::string& file, const char* section, const char* key, int fallback) {
    long value = 0;
    // A missing key reads as "", which does not parse, so it gives fallback.
    return ParseInteger(ReadString(file, section, key, ""), value) ? static_cast<int>(value) : fallback;
}

// "true" and "false" in any letter case, or a number (0 is false); other text gives the
// key's default, so that a hand-edited option file cannot keep the launcher from starting.
bool ReadBool(const std::string& file, const char* section, const char* key, bool fallback) {
    // Accepts forms such as "1", "1.", ".5" and "2e3"; "0.0" reads as false.
    static const std::regex number("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    // The default text is the fallback spelled out, so a missing key parses back to fallback.
    const std::string text = ReadString(file, section, key, fallback ? "true" : "false");
    // Lengths of -1 compare up to the NUL; "TRUE" and "True" both match.
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), -1, "true", -1) == CSTR_EQUAL)
        return true;
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), -1, "false", -1) == CSTR_EQUAL)
        return false;
    if (std::regex_match(text, number))
        return std::strtod(text.c_str(), nullptr) != 0.0;
    return fallback;
}

// The index of value among candidates; -1 when it is none of them.
template <size_t N>
int IndexOf(const int (&candidates)[N], int value) {
    for (size_t i = 0; i < N; ++i)
        if (candidates[i] == value)
            return static_cast<int>(i);
    return -1;
}

void WriteString(const std::string& file, const char* section, const char* key, const std::string& value) {
    if (!WritePrivateProfileStringA(section, key, value.c_str(), file.c_str()))
        throw platform::IoError(platform::DescribeLastError(std::string("cannot write ") + key, file));
}

template <size_t N>
std::string ItemOf(const char* const (&values)[N], int index) {
    // Out-of-range indexes give ""; callers check the range before asking.
    return index >= 0 && static_cast<size_t>(index) < N ? values[index] : "";
}

}  // namespace

std::string OptionFilePath(const std::string& currentDirectory) {
    return currentDirectory + "\\system\\option.ini";
}

GameOptions LoadGameOptions(const std::string& optionFile, const TStringList& settings) {
    GameOptions options;
    // The resolution goes by the sum of both sides, whichever way round they are written.
    const int sum = ReadInteger(optionFile, Video, "GamePlayViewportX", 0) +
                    ReadInteger(optionFile, Video, "GamePlayViewportY", 0);
    // The sides sum to 1120, 1400, 1792, 2240 and 2304, all different, so the sum alone picks the
    // entry; missing keys sum to 0 and give -1.
    options.Resolution = IndexOf({1120, 1400, 1792, 2240, 2304}, sum);
    // 32 maps to index 0 and 16 to index 1; anything else gives -1.
    options.ColorQuality = IndexOf({32, 16}, ReadInteger(optionFile, Video, "ColorBits", 0));
    options.RefreshRate = IndexOf(RefreshRates, ReadInteger(optionFile, Video, "RefreshRate", 0));
    options.LowDetail = ReadBool(optionFile, Video, "IsKeepMinFrameRate", true);
    options.FullScreen = ReadBool(optionFile, Video, "StartupFullScreen", false);
    const int looting = ReadInteger(optionFile, Game, "PartyLooting", 0);
    // The file's value is the index itself, kept only from 0 to 4.
    options.Looting = looting >= 0 && looting < static_cast<int>(LootingItems().size()) ? looting : -1;
    // Only exactly "1" counts as on.
    options.CreateBackup = settings.at(Setting::CreateBackup) == "1";
    return options;
}

bool ApplyGameOptions(const GameOptions& options, const std::string& optionFile, TStringList& settings) {
    // The client's own file is edited, never made: a few keys would not make a whole one.
    const bool haveOptions = platform::FileExists(optionFile);
    if (haveOptions) {
        // A list left without a choice keeps what the file says instead of an empty value.
        if (options.Resolution >= 0 && options.Resolution < 5) {
            WriteString(optionFile, Video, "GamePlayViewportX", ItemOf(ViewportX, options.Resolution));
            WriteString(optionFile, Video, "GamePlayViewportY", ItemOf(ViewportY, options.Resolution));
        }
        // Only index 0 writes 32; every other index, -1 included, writes 16.
        WriteString(optionFile, Video, "ColorBits", options.ColorQuality == 0 ? "32" : "16");
        const int rate = options.RefreshRate;
        if (rate >= 0 && rate < 4)
            WriteString(optionFile, Video, "RefreshRate", std::to_string(RefreshRates[rate]));
        WriteString(optionFile, Video, "IsKeepMinFrameRate", options.LowDetail ? "true" : "false");
        WriteString(optionFile, Video, "StartupFullScreen", options.FullScreen ? "true" : "false");
        // The index is the stored value itself, so -1 is written as "-1".
        WriteString(optionFile, Game, "PartyLooting", std::to_string(options.Looting));
    }
    // The launcher's own choice does not depend on the game's file.
    settings.at(Setting::CreateBackup) = options.CreateBackup ? "1" : "0";
    // The file name is GameDir with "_settings.ini" appended, for example "C:\Game" gives
    // "C:\Game_settings.ini".
    WriteString(settings.at(Setting::GameDir) + "_settings.ini", "main", "CreateBackup",
                settings.at(Setting::CreateBackup));
    return haveOptions;
}
