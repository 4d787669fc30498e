/*
 * Checks the layer that turns the game's option.ini and the updater's CreateBackup setting into
 * the dialog's choices, and back again. LoadGameOptions yields a GameOptions of list indices and
 * flags, with -1 where no list entry matches. ApplyGameOptions writes the choices into option.ini,
 * keeps keys it does not handle, and saves the backup choice to the settings list and
 * _settings.ini. Table cases each run against a fresh temporary game folder. The last tests pin
 * down a missing option file (false returned, backup choice still saved) and an unwritable one
 * (platform::IoError, nothing saved).
 */
#include "launcher/GameOptions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include "launcher/Settings.h"
#include "platform/Error.h"
#include "tests/support/TempDir.h"

// Google Test calls this to print a GameOptions in failure messages, so a mismatch shows every
// field instead of raw bytes.
void PrintTo(const GameOptions& o, std::ostream* out) {
    *out << "{Resolution " << o.Resolution << ", ColorQuality " << o.ColorQuality << ", RefreshRate "
         << o.RefreshRate << ", LowDetail " << o.LowDetail << ", FullScreen " << o.FullScreen << ", Looting "
         << o.Looting << ", CreateBackup " << o.CreateBackup << "}";
}

namespace {

using testing_support::TempDir;

// List fields are indices into the drop-down lists tested below, with -1 meaning no entry chosen.
GameOptions Options(int resolution, int colorQuality, int refreshRate, bool lowDetail, bool fullScreen, int looting,
                    bool createBackup = false) {
    GameOptions options;
    options.Resolution = resolution;
    options.ColorQuality = colorQuality;
    options.RefreshRate = refreshRate;
    options.LowDetail = lowDetail;
    options.FullScreen = fullScreen;
    options.Looting = looting;
    options.CreateBackup = createBackup;
    return options;
}

// What a game folder holds: option.ini (or none) and the settings list for it.
struct Game {
    // Declared first, because members are initialised in declaration order and both fields below
    // read dir's path.
    TempDir dir;
    // Dropping the last character of Path() gives the folder without a trailing separator, the
    // form OptionFilePath takes, as in C:\Games\L2.
    TStringList settings = MakeSettings(dir.Path().substr(0, dir.Path().size() - 1), "http://h/updater/c4/rus/");
    std::string optionFile = OptionFilePath(dir.Path().substr(0, dir.Path().size() - 1));

    void WriteOptions(const std::string& contents) const { dir.Write("system\\option.ini", contents); }
    std::string Value(const char* section, const char* key, const std::string& file) const {
        char buffer[256];
        const DWORD length = GetPrivateProfileStringA(section, key, "(missing)", buffer, sizeof buffer, file.c_str());
        return std::string(buffer, length);
    }
    std::string Option(const char* section, const char* key) const { return Value(section, key, optionFile); }
};

TEST(GameOptions, OptionFileIsInTheSystemFolder) {
    EXPECT_EQ(OptionFilePath("C:\\Games\\L2"), "C:\\Games\\L2\\system\\option.ini");
}

// These orders fix every index in the tables: resolution 1 is 800x600, colour quality 0 is 32 Bit,
// refresh rate 2 is 85 hz and looting 3 is By turn.
TEST(GameOptions, DropDownEntries) {
    EXPECT_EQ(ResolutionItems(), (TStringList{"640x480", "800x600", "1024x768", "1280x960", "1280x1024"}));
    EXPECT_EQ(ColorQualityItems(), (TStringList{"32 Bit", "16 Bit"}));
    EXPECT_EQ(RefreshRateItems(), (TStringList{"60 hz", "75 hz", "85 hz", "100 hz"}));
    EXPECT_EQ(LootingItems(), (TStringList{"Finders Keepers", "Random", "Random including spoil", "By turn",
                                           "By turn including spoil"}));
}

struct LoadCase {
    const char* name;
    const char* contents;  // nullptr: no option file at all
    GameOptions expected;
};

// A resolution is found by the sum of its two sides, with an absent or non-numeric side counting
// as zero. 800 + 600 = 1400 picks index 1, and so do 600 and 800, 1000 and 400, a lone 1400, or
// wide and 1400. 1600 + 1200 = 2800 matches no entry and gives -1. ColorBits and RefreshRate must
// match an entry exactly, so 24 and 72 give -1.
const LoadCase loadCases[] = {
    {"no option file", nullptr, Options(-1, -1, -1, true, false, 0)},
    {"no keys", "[Video]\r\n[Game]\r\n", Options(-1, -1, -1, true, false, 0)},
    {"800 and 600",
     "[Video]\r\nGamePlayViewportX=800\r\nGamePlayViewportY=600\r\nColorBits=32\r\nRefreshRate=75\r\n"
     "IsKeepMinFrameRate=false\r\nStartupFullScreen=true\r\n[Game]\r\nPartyLooting=3\r\n",
     Options(1, 0, 1, false, true, 3)},
    {"600 and 800", "[Video]\r\nGamePlayViewportX=600\r\nGamePlayViewportY=800\r\n", Options(1, -1, -1, true, false, 0)},
    {"any pair adding up to 1400", "[Video]\r\nGamePlayViewportX=1000\r\nGamePlayViewportY=400\r\n",
     Options(1, -1, -1, true, false, 0)},
    {"640x480", "[Video]\r\nGamePlayViewportX=640\r\nGamePlayViewportY=480\r\n", Options(0, -1, -1, true, false, 0)},
    {"1024x768", "[Video]\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\n", Options(2, -1, -1, true, false, 0)},
    {"1280x960", "[Video]\r\nGamePlayViewportX=1280\r\nGamePlayViewportY=960\r\n", Options(3, -1, -1, true, false, 0)},
    {"1280x1024", "[Video]\r\nGamePlayViewportX=1280\r\nGamePlayViewportY=1024\r\n",
     Options(4, -1, -1, true, false, 0)},
    {"unknown resolution", "[Video]\r\nGamePlayViewportX=1600\r\nGamePlayViewportY=1200\r\n",
     Options(-1, -1, -1, true, false, 0)},
    {"only one side", "[Video]\r\nGamePlayViewportX=1400\r\n", Options(1, -1, -1, true, false, 0)},
    {"resolution not a number", "[Video]\r\nGamePlayViewportX=wide\r\nGamePlayViewportY=1400\r\n",
     Options(1, -1, -1, true, false, 0)},
    {"ColorBits 16", "[Video]\r\nColorBits=16\r\n", Options(-1, 1, -1, true, false, 0)},
    {"ColorBits 24", "[Video]\r\nColorBits=24\r\n", Options(-1, -1, -1, true, false, 0)},
    {"RefreshRate 60", "[Video]\r\nRefreshRate=60\r\n", Options(-1, -1, 0, true, false, 0)},
    {"RefreshRate 85", "[Video]\r\nRefreshRate=85\r\n", Options(-1, -1, 2, true, false, 0)},
    {"RefreshRate 100", "[Video]\r\nRefreshRate=100\r\n", Options(-1, -1, 3, true, false, 0)},
    {"RefreshRate 72", "[Video]\r\nRefreshRate=72\r\n", Options(-1, -1, -1, true, false, 0)},
    {"booleans in upper case", "[Video]\r\nIsKeepMinFrameRate=FALSE\r\nStartupFullScreen=TRUE\r\n",
     Options(-1, -1, -1, false, true, 0)},
    {"booleans in mixed case", "[Video]\r\nIsKeepMinFrameRate=fAlSe\r\nStartupFullScreen=True\r\n",
     Options(-1, -1, -1, false, true, 0)},
    {"booleans as 0 and 1", "[Video]\r\nIsKeepMinFrameRate=0\r\nStartupFullScreen=1\r\n",
     Options(-1, -1, -1, false, true, 0)},
    {"booleans as other numbers", "[Video]\r\nIsKeepMinFrameRate=0.0\r\nStartupFullScreen=-2\r\n",
     Options(-1, -1, -1, false, true, 0)},
    // Text that is neither gives the key's default rather than keeping the launcher from starting.
    {"booleans as other text", "[Video]\r\nIsKeepMinFrameRate=no\r\nStartupFullScreen=yes\r\n",
     Options(-1, -1, -1, true, false, 0)},
    {"booleans empty", "[Video]\r\nIsKeepMinFrameRate=\r\nStartupFullScreen=\r\n", Options(-1, -1, -1, true, false, 0)},
    {"PartyLooting 4", "[Game]\r\nPartyLooting=4\r\n", Options(-1, -1, -1, true, false, 4)},
    {"PartyLooting 5", "[Game]\r\nPartyLooting=5\r\n", Options(-1, -1, -1, true, false, -1)},
    {"PartyLooting -1", "[Game]\r\nPartyLooting=-1\r\n", Options(-1, -1, -1, true, false, -1)},
    {"PartyLooting in the wrong section", "[Video]\r\nPartyLooting=2\r\n", Options(-1, -1, -1, true, false, 0)},
};

// Booleans accept true or false in any case, or a number where zero (0.0 included) is false and
// any other value is true. Other text or an empty value gives the default: Low Detail on,
// FullScreen off. PartyLooting from 0 to 4 is kept and other numbers give -1. Only the [Game]
// section counts, and an absent key gives 0.
TEST(GameOptions, LoadTable) {
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh Game, so no option file carries over; null contents leave the
        // folder without one.
        Game game;
        if (c.contents)
            game.WriteOptions(c.contents);
        EXPECT_EQ(LoadGameOptions(game.optionFile, game.settings), c.expected);
    }
}

// No option file is written here, so the backup choice comes from the settings list alone, "1" as
// true and "0" as false.
TEST(GameOptions, BackupChoiceComesFromTheSettings) {
    Game game;
    game.settings[Setting::CreateBackup] = "1";
    EXPECT_TRUE(LoadGameOptions(game.optionFile, game.settings).CreateBackup);
    game.settings[Setting::CreateBackup] = "0";
    EXPECT_FALSE(LoadGameOptions(game.optionFile, game.settings).CreateBackup);
}

// Each string is what the INI reader returns after Apply, with "(missing)" standing for a key
// absent from the file.
struct ApplyCase {
    const char* name;
    GameOptions options;
    const char* x;
    const char* y;
    const char* colorBits;
    const char* refreshRate;
    const char* lowDetail;
    const char* fullScreen;
    const char* looting;
    const char* createBackup;
};

// Resolution 2 writes 1024 and 768, colour 0 writes 32, refresh 2 writes 85, looting 4 writes 4,
// and createBackup true writes "1".
const ApplyCase applyCases[] = {
    {"everything chosen", Options(2, 0, 2, true, false, 4, true), "1024", "768", "32", "85", "true", "false", "4",
     "1"},
    {"1280x1024, 16 Bit", Options(4, 1, 3, false, true, 0), "1280", "1024", "16", "100", "false", "true", "0", "0"},
    // Lists left without a choice keep what the file had (no key at all for the refresh rate).
    {"nothing selected", Options(-1, -1, -1, false, false, -1), "640", "480", "16", "(missing)", "false", "false", "-1",
     "0"},
};

TEST(GameOptions, ApplyTable) {
    for (const ApplyCase& c : applyCases) {
        SCOPED_TRACE(c.name);
        Game game;
        // Every case starts from the same file, with Gamma as a key Apply does not handle.
        game.WriteOptions("[Video]\r\nGamePlayViewportX=640\r\nGamePlayViewportY=480\r\nGamma=5\r\n");
        ASSERT_TRUE(ApplyGameOptions(c.options, game.optionFile, game.settings));
        EXPECT_EQ(game.Option("Video", "GamePlayViewportX"), c.x);
        EXPECT_EQ(game.Option("Video", "GamePlayViewportY"), c.y);
        EXPECT_EQ(game.Option("Video", "ColorBits"), c.colorBits);
        EXPECT_EQ(game.Option("Video", "RefreshRate"), c.refreshRate);
        EXPECT_EQ(game.Option("Video", "IsKeepMinFrameRate"), c.lowDetail);
        EXPECT_EQ(game.Option("Video", "StartupFullScreen"), c.fullScreen);
        EXPECT_EQ(game.Option("Game", "PartyLooting"), c.looting);
        EXPECT_EQ(game.Option("Video", "Gamma"), "5");  // keys the updater does not know stay
        EXPECT_EQ(game.settings[Setting::CreateBackup], c.createBackup);
        EXPECT_EQ(game.Value("main", "CreateBackup", game.dir / "_settings.ini"), c.createBackup);
    }
}

// Each key must be found after the one before it, with the [Game] header between the video keys
// and PartyLooting. Because previous starts at 0 and the comparison is strict, no key may sit at
// the very start of the file.
TEST(GameOptions, ApplyWritesTheKeysInOrder) {
    Game game;
    game.WriteOptions("[Video]\r\n");
    ASSERT_TRUE(ApplyGameOptions(Options(1, 0, 0, true, true, 1), game.optionFile, game.settings));
    const std::string text = game.dir.Read("system\\option.ini");
    const char* const keys[] = {"GamePlayViewportX=800", "GamePlayViewportY=600", "ColorBits=32",
                                "RefreshRate=60",        "IsKeepMinFrameRate=true", "StartupFullScreen=true",
                                "[Game]",                "PartyLooting=1"};
    size_t previous = 0;
    for (const char* key : keys) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key << " in\n" << text;
        EXPECT_GT(at, previous) << key << " in\n" << text;
        previous = at;
    }
}

// Apply followed by Load must give back an equal struct, with the backup choice carried through
// the settings list.
TEST(GameOptions, SavedOptionsLoadBackTheSame) {
    Game game;
    game.WriteOptions("[Video]\r\n");
    const GameOptions options = Options(3, 1, 1, false, true, 2, true);
    ASSERT_TRUE(ApplyGameOptions(options, game.optionFile, game.settings));
    EXPECT_EQ(LoadGameOptions(game.optionFile, game.settings), options);
}

// Without an option file Apply returns false and creates none, yet the backup choice still reaches
// the settings list and _settings.ini.
TEST(GameOptions, ApplyWithoutOptionFileStillKeepsTheBackupChoice) {
    Game game;
    EXPECT_FALSE(ApplyGameOptions(Options(1, 0, 0, true, true, 1, true), game.optionFile, game.settings));
    EXPECT_EQ(game.settings[Setting::CreateBackup], "1");
    EXPECT_FALSE(game.dir.Exists("system\\option.ini"));
    EXPECT_EQ(game.Value("main", "CreateBackup", game.dir / "_settings.ini"), "1");
}

// An option file that never had the keys gets none written empty for lists left unselected.
TEST(GameOptions, ApplyWritesNoEmptyKeys) {
    Game game;
    // Starting from an empty file with resolution and refresh rate unselected, Apply must add
    // neither key, and no key with an empty value, which would show as "=" before a line break.
    game.WriteOptions("");
    ASSERT_TRUE(ApplyGameOptions(Options(-1, -1, -1, false, false, 0), game.optionFile, game.settings));
    const std::string text = game.dir.Read("system\\option.ini");
    EXPECT_EQ(text.find("=\r"), std::string::npos) << text;
    EXPECT_EQ(text.find("GamePlayViewport"), std::string::npos) << text;
    EXPECT_EQ(text.find("RefreshRate"), std::string::npos) << text;
}

// The game holds option.ini open without sharing it: no key can be written. (A read-only
// file would do on Windows, but the tests may run as root under Wine, who writes anyway.)
TEST(GameOptions, UnwritableOptionFileRaisesNamingIt) {
    Game game;
    const std::string original = "[Video]\r\nGamePlayViewportX=640\r\n";
    game.WriteOptions(original);
    const HANDLE held = CreateFileA(game.optionFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Apply must throw here; returning normally records a failure.
    try {
        ApplyGameOptions(Options(1, 0, 0, true, true, 1, true), game.optionFile, game.settings);
        ADD_FAILURE() << "wrote a file another program holds";
    } catch (const platform::IoError& error) {
        // The message names the full path of the option file and GamePlayViewportX, the first key
        // Apply writes according to the key-order test.
        EXPECT_NE(std::string(error.what()).find(game.optionFile), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("GamePlayViewportX"), std::string::npos) << error.what();
    }
    CloseHandle(held);
    // Once the handle is closed, the file still holds its original bytes.
    EXPECT_EQ(game.dir.Read("system\\option.ini"), original);
    // The rest of the save is skipped, the backup choice included.
    EXPECT_EQ(game.settings[Setting::CreateBackup], "0");
    EXPECT_FALSE(game.dir.Exists("_settings.ini"));
}

}  // namespace
