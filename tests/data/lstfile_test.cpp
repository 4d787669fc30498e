#include "data/LstFile.h"

#include "data/ListEntry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Error.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

// A list as the server writes it: CR LF line ends, blanks around some lines, sections in any order.
const char* const SampleList =
    "; revision list\r\n"
    "[settings]\r\n"
    "Rev|42\r\n"
    "  ModHosts|1  \r\n"
    "Extra|a|b|last\r\n"
    "OnlyKey\r\n"
    "[/settings]\r\n"
    "\r\n"
    "[hosts]\r\n"
    "10.0.0.1|login.example\r\n"
    "\r\n"
    "\t10.0.0.2|game.example\r\n"
    "[/hosts]\r\n"
    "[files_critical]\r\n"
    "system\\l2.exe|0cc175b9c0f1b6a831c399e269772661|1234\r\n"
    "[/files_critical]\r\n"
    "[Files_Normal]\r\n"
    "system\\wrong.case|0cc175b9c0f1b6a831c399e269772661|1\r\n"
    "[/Files_Normal]\r\n"
    "[blank]\r\n"
    "   \r\n"
    "\t\r\n"
    "[/blank]\r\n"
    "[empty]\r\n"
    "[/empty]\r\n"
    "[hosts]\r\n"
    "10.9.9.9|second.section\r\n"
    "[/hosts]\r\n"
    "[self]\r\n"
    "Torvane.exe|900150983cd24fb0d6963f7d28e17f72|4096\r\n"
    "Torvane.exe|ignored|1";  // no closing line and no final line end

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir.Write("files.lst", SampleList); }
    TempDir dir;
    TListFile list{dir / "files.lst"};
};

TEST_F(ListFileTest, Sections) {
    const struct {
        const char* name;
        TStringList lines;
    } cases[] = {
        {"hosts", {"10.0.0.1|login.example", "10.0.0.2|game.example"}},  // only the first of that name
        {"files_critical", {"system\\l2.exe|0cc175b9c0f1b6a831c399e269772661|1234"}},
        {"files_normal", {"FAIL"}},  // the opening line spells it in other letter cases
        {"blank", {"FAIL"}},
        {"empty", {"FAIL"}},
        {"absent", {"FAIL"}},
        // The closing line is missing: the section ends with the file.
        {"self", {"Torvane.exe|900150983cd24fb0d6963f7d28e17f72|4096", "Torvane.exe|ignored|1"}},
        {"settings", {"Rev|42", "ModHosts|1", "Extra|a|b|last", "OnlyKey"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.ReadSection(c.name), c.lines) << c.name;
}

TEST_F(ListFileTest, Values) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"settings", "Rev", "42"},
        {"settings", "ModHosts", "1"},
        {"settings", "Extra", "last"},      // extra fields: the last one
        {"settings", "OnlyKey", "OnlyKey"}, // a key alone yields itself
        {"settings", "rev", ""},            // keys are case-sensitive
        {"settings", "Missing", ""},
        {"absent", "Rev", ""},
        {"hosts", "10.0.0.2", "game.example"},
        {"files_critical", "Rev", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.ReadValue(c.section, c.key), c.value) << c.section << " / " << c.key;
}

// A launcher that does not know a setting (the bundles' index, say) reads the others as before.
TEST(ListFile, SettingsItDoesNotKnowChangeNothingElse) {
    TempDir dir;
    dir.Write("files.lst",
              "[settings]\r\nBundles|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\nRev|7\r\n"
              "Later|x|y\r\nModHosts|0\r\nPacks|1\r\n[/settings]\r\n[files_critical]\r\n"
              "a.dat|0cc175b9c0f1b6a831c399e269772661|1\r\n[/files_critical]\r\n");
    const TListFile list(dir / "files.lst");
    EXPECT_EQ("7", list.ReadValue("settings", "Rev"));
    EXPECT_EQ("0", list.ReadValue("settings", "ModHosts"));
    EXPECT_EQ("1", list.ReadValue("settings", "Packs"));
    EXPECT_EQ("", list.ReadValue("settings", "Prune"));
    EXPECT_EQ(TStringList{"a.dat|0cc175b9c0f1b6a831c399e269772661|1"}, list.ReadSection("files_critical"));
}

// Every call reads from the start, whatever came before.
TEST_F(ListFileTest, CallsInAnyOrder) {
    const TStringList hosts = {"10.0.0.1|login.example", "10.0.0.2|game.example"};
    EXPECT_EQ(list.ReadValue("settings", "Rev"), "42");
    EXPECT_EQ(list.ReadSection("hosts"), hosts);
    EXPECT_EQ(list.ReadSection("self").size(), 2u);
    EXPECT_EQ(list.ReadSection("hosts"), hosts);
    EXPECT_EQ(list.ReadValue("settings", "Rev"), "42");
}

TEST(ListFile, WithoutModHosts) {
    TempDir dir;
    dir.Write("files.lst", "[settings]\nRev|7\n[/settings]\n");
    TListFile list(dir / "files.lst");
    EXPECT_EQ(list.ReadValue("settings", "ModHosts"), "");
    EXPECT_EQ(list.ReadValue("settings", "Rev"), "7");
}

TEST(ListFile, ClosingLineOfAnotherSectionDoesNotEndIt) {
    TempDir dir;
    dir.Write("files.lst", "[self]\nA.exe|d|1\n[/hosts]\n[/self]\nafter\n");
    EXPECT_EQ(TListFile(dir / "files.lst").ReadSection("self"), (TStringList{"A.exe|d|1", "[/hosts]"}));
}

TEST(ListFile, MissingFileRaisesAnErrorNamingIt) {
    TempDir dir;
    TListFile list(dir / "files.lst");  // nothing is opened yet
    EXPECT_EQ(list.FileName(), dir / "files.lst");
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0)
                list.ReadSection("settings");
            else
                list.ReadValue("settings", "Rev");
            ADD_FAILURE() << "no error for a missing list";
        } catch (const platform::IoError& error) {
            EXPECT_NE(std::string(error.what()).find(dir / "files.lst"), std::string::npos) << error.what();
        }
    }
}

}  // namespace

// A list line is read once into what the check and the run need; the size field follows one
// rule (negative: 0) and a size that is not a number is noted, not raised.
TEST(ListedFile, ReadOnceWithOneSizeRule) {
    struct Case {
        const char* line;
        const char* path;
        int64_t size;
        bool sizeIsNumber;
        bool safe;
    };
    const Case cases[] = {
        {"system\\l2.exe|0123456789abcdef0123456789abcdef|4096", "system\\l2.exe", 4096, true, true},
        {"a|d|-5", "a", 0, true, true},
        {"a|d|+7", "a", 7, true, true},
        {"a|d|big", "a", 0, false, true},
        {"a|d|12x", "a", 0, false, true},
        {"..\\outside.txt|d|5", "..\\outside.txt", 5, true, false},
        {"system\\CON|d|5", "system\\CON", 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ListedFile file = ReadListedFile(c.line);
        EXPECT_EQ(file.Line, c.line);
        EXPECT_EQ(file.Path, c.path);
        EXPECT_EQ(file.Digest, c.path == std::string("system\\l2.exe") ? "0123456789abcdef0123456789abcdef" : "d");
        EXPECT_EQ(file.Size, c.size);
        EXPECT_EQ(file.SizeProblem.empty(), c.sizeIsNumber) << file.SizeProblem;
        EXPECT_EQ(file.Safe, c.safe);
    }
    EXPECT_NE(ReadListedFile("a|d|big").SizeProblem.find("'big'"), std::string::npos);
    EXPECT_EQ(ListedSize("-1"), 0);
    EXPECT_THROW(ListedSize("12x"), platform::ConversionError);
}

TEST(ListedFile, ALineWithoutThreeFieldsIsAnErrorNamingIt) {
    try {
        ReadListedFile("system\\l2.exe|0123abc");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("system\\l2.exe|0123abc"), std::string::npos);
    }
}
