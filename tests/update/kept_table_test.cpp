// "torvane.files": the table of the list a run last brought the game folder to. Kept only by a
// run that did, written under a working name; a damaged or missing one is no table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "tests/update/RunFixture.h"
#include "update/run/GetFilesThr.h"
#include "update/run/KeptTable.h"

using namespace testing_support;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A site whose list names a critical and two normal files, revision 6 (the runs start at 5,
// so both sections are checked).
struct Site {
    UpdateSite site;
    TempDir game;

    Site() {
        site.Publish("system\\l2.exe", "the game program");
        site.Publish("maps\\a.map", std::string(3000, 'a'));
        site.Publish("b.dat", "the second normal file");
        ListText list;
        list.Rev = "6";
        list.Critical = {site.Entry("system\\l2.exe")};
        list.Normal = {site.Entry("maps\\a.map"), site.Entry("b.dat")};
        site.PublishList(list.Text());
    }
    std::string Table() const {
        return "torvane.files|1\r\n" + site.Entry("system\\l2.exe") + "\r\n" + site.Entry("maps\\a.map") + "\r\n" +
               site.Entry("b.dat") + "\r\n";
    }
    RunOutcome Run() const {
        RunSettings settings;
        settings.PrepareWorker = [](GFilesThread& worker) { worker.KeepRunLog = true; };
        return RunUpdate(game.Path(), site, settings);
    }
};

const char Updated[] = "All the files have been updated";
const std::string OldTable = "torvane.files|1\r\nold.dat|0123456789abcdef0123456789abcdef|10\r\n";

}  // namespace

TEST(KeptTable, WrittenOnlyByARunThatBroughtTheFolderToTheList) {
    struct Case {
        const char* name;
        const char* withdrawn;   // an archive the site no longer serves; nullptr: none
        bool listGone;           // the site serves no list at all
        bool oldTable;           // the folder holds a table of an earlier list
        bool kept;               // the run writes the list's table
    };
    const Case cases[] = {
        {"a run that updated every file", nullptr, false, false, true},
        {"the same over an earlier table", nullptr, false, true, true},
        {"a file that failed", "maps/a.map.bz2", false, false, false},
        {"a file that failed, over an earlier table", "maps/a.map.bz2", false, true, false},
        {"no list", nullptr, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        if (c.withdrawn)
            s.site.Withdraw(c.withdrawn);
        if (c.listGone)
            s.site.Withdraw("files.lst.bz2");
        if (c.oldTable)
            s.game.Write(KeptTableFile, OldTable);
        const RunOutcome outcome = s.Run();
        EXPECT_EQ(outcome.Status, c.kept ? Updated : GFilesThread::UpdateFailed);
        if (c.kept)
            EXPECT_EQ(s.game.Read(KeptTableFile), s.Table());
        else if (c.oldTable)
            EXPECT_EQ(s.game.Read(KeptTableFile), OldTable) << "a failed run leaves the earlier table";
        else
            EXPECT_FALSE(s.game.Exists(KeptTableFile));
        EXPECT_FALSE(s.game.Exists(std::string(KeptTableFile) + ".torvane-part"));
    }
}

// A second run of the same list finds the table it would write and leaves it alone; a damaged
// one is said once in the log, used as none, and replaced.
TEST(KeptTable, ADamagedOrMissingTableIsNoTableAndSaidOnce) {
    struct Case {
        const char* name;
        const char* planted;  // the table's text before the run; nullptr: none
        const char* said;     // in the log
    };
    const Case cases[] = {
        {"none", nullptr, "no table of the list last applied (torvane.files)"},
        {"another heading", "torvane.state|1\r\n", "torvane.files is damaged: line 1 should be \"torvane.files|1\""},
        {"a path out of the folder", "torvane.files|1\r\n..\\x.dat|0123456789abcdef0123456789abcdef|1\r\n",
         "is damaged: line 2 names \"..\\x.dat\", which has a \"..\" folder"},
        {"half a line", "torvane.files|1\r\nb.dat|0123", "is damaged: it ends inside a line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site s;
        if (c.planted)
            s.game.Write(KeptTableFile, c.planted);
        EXPECT_EQ(s.Run().Status, Updated);
        const std::string log = s.game.Read("torvane.log");
        EXPECT_EQ(Count(log, c.said), 1u) << log;
        EXPECT_EQ(s.game.Read(KeptTableFile), s.Table());
    }
}

TEST(KeptTable, TextRoundTripsAndTheRulesOfTheListHold) {
    const std::vector<ListEntry> files = {{"system\\l2.exe", "00112233445566778899aabbccddeeff", "17"},
                                          {"maps/a.map", "ffeeddccbbaa99887766554433221100", "0"}};
    const std::string text = KeptTableText(files);
    EXPECT_EQ(text, "torvane.files|1\r\nsystem\\l2.exe|00112233445566778899aabbccddeeff|17\r\n"
                    "maps/a.map|ffeeddccbbaa99887766554433221100|0\r\n");
    const std::vector<ListEntry> back = ParseKeptTable(text, "t");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Path, "maps/a.map");
    EXPECT_EQ(back[1].Digest, "ffeeddccbbaa99887766554433221100");
    EXPECT_EQ(back[1].Size, "0");
    EXPECT_TRUE(ParseKeptTable("torvane.files|1\n", "t").empty());

    const std::pair<const char*, const char*> damaged[] = {
        {"", "t is damaged: it is empty"},
        {"torvane.files|2\r\n", "t is damaged: line 1 should be \"torvane.files|1\""},
        {"torvane.files|1\r\na.dat|17\r\n", "t is damaged: line 2 is no \"path|digest|size\" entry"},
        {"torvane.files|1\r\na|b.dat|00112233445566778899aabbccddeeff|1\r\n",
         "t is damaged: line 2 is no \"path|digest|size\" entry"},
        {"torvane.files|1\r\ntorvane.state|00112233445566778899aabbccddeeff|1\r\n",
         "t is damaged: line 2 names \"torvane.state\", which is the name of the launcher's record of the list "
         "revision it accepted"},
        {"torvane.files|1\r\nTorvane.Files|00112233445566778899aabbccddeeff|1\r\n",
         "t is damaged: line 2 names \"Torvane.Files\", which is the name of the launcher's table of the list it "
         "last applied"},
        {"torvane.files|1\r\nC:\\x|00112233445566778899aabbccddeeff|1\r\n",
         "t is damaged: line 2 names \"C:\\x\", which contains a colon, which Windows takes for a drive or a stream"},
        {"torvane.files|1\r\na.dat|00112233445566778899AABBCCDDEEFF|1\r\n",
         "t is damaged: line 2 has no digest of 32 lowercase hexadecimal digits"},
    };
    for (const auto& [table, why] : damaged) {
        try {
            ParseKeptTable(table, "t");
            ADD_FAILURE() << "taken: " << table;
        } catch (const KeptTableDamaged& error) {
            EXPECT_EQ(std::string(error.what()), why);
        }
    }
}

// Written under its working name and renamed: a write that cannot be made leaves the old table
// as it was, and the working name is what it could not make.
TEST(KeptTable, WrittenUnderAWorkingNameThenRenamed) {
    TempDir folder;
    const std::string path = folder / KeptTableFile;
    EXPECT_EQ(ReadKeptTable(path), std::nullopt);
    const std::vector<ListEntry> files = {{"a.dat", "00112233445566778899aabbccddeeff", "3"}};
    WriteKeptTable(path, files);
    EXPECT_EQ(folder.Read(KeptTableFile), KeptTableText(files));
    EXPECT_EQ(FilesBelow(folder.Path()), std::vector<std::string>{KeptTableFile});
    ASSERT_TRUE(ReadKeptTable(path));
    EXPECT_EQ(ReadKeptTable(path)->size(), 1u);

    std::filesystem::create_directory(path + ".torvane-part");
    try {
        WriteKeptTable(path, {});
        ADD_FAILURE() << "written through a folder at the working name";
    } catch (const platform::IoError& error) {
        EXPECT_TRUE(Contains(error.what(), path + ".torvane-part")) << error.what();
    }
    EXPECT_EQ(folder.Read(KeptTableFile), KeptTableText(files));
}
