/*
 * Table-driven checks of the rules for paths named in the update list and for the updater's own
 * file name. The accepted paths include near misses such as "conf.ini", "COM10" or
 * "system\\torvane.state", so a rule that is too broad fails just as one that is too narrow does.
 * One test builds its cases from the reserved-name tables in WorkingNames.h, so a name added there
 * is tested without a new case here. Each failure prints the offending path in quotes, which makes
 * leading and trailing blanks visible.
 */
#include "data/SafePath.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "data/WorkingNames.h"

// Both separators are accepted inside a path, but a path may not begin with one, name a drive,
// contain "..", ".", an empty name, a device, a name Windows would trim, a control character or
// "|", or use a name the launcher keeps for itself at the top of the game folder.
TEST(IsSafeListPath, TellsGameFilesFromEscapes) {
    struct Case { std::string path; bool safe; };
    // A case whose text holds a NUL is built with an explicit length, because a plain literal
    // would end at the NUL and the case would test a shorter, different path.
    const Case cases[] = {
        {"system\\l2.exe", true},
        {"l2.exe", true},
        {"system/textures/a.utx", true},
        {"maps\\..hidden\\x.unr", true},    // a name that merely starts with two dots
        {".hidden", true},
        {"system\\conf.ini", true},         // "conf" is not "con"
        {"system\\COM10.dat", true},        // only COM0-9 are devices
        {"system\\console.log", true},
        {"system\\conin.txt", true},
        {"system\\COMA", true},
        {"a b\\c d.txt", true},             // blanks inside a name are fine
        {"system\\ lead.txt", true},        // Windows keeps a leading blank of a name
        {"system\\files.lst", true},        // only the top-level list is the run's own
        {"x.part", true},                   // not a reserved suffix any more
        {"caf\xe9.txt", true},
        {"", false},
        {"\\windows\\system32\\x.dll", false},
        {"/etc/passwd", false},
        {"C:\\boot.ini", false},
        {"c:x.dll", false},
        {"system\\l2.exe:stream", false},
        {"..\\outside.txt", false},
        {"system\\..\\..\\outside.txt", false},
        {"system/../../outside.txt", false},
        {"system\\..", false},
        {"a/..\\b", false},
        {"CON", false},
        {"system\\con", false},
        {"system\\Nul.txt", false},
        {"prn.log", false},
        {"aux\\x.dat", false},
        {"system\\COM1", false},
        {"system\\com9.ini", false},
        {"LPT1.tar.gz", false},
        {"lpt5", false},
        {"system\\CON .txt", false},
        {"system\\LPT0.dat", false},
        {"COM0", false},
        {"system\\CONIN$", false},
        {"conout$.log", false},
        {"CLOCK$", false},
        {"clock$.x", false},
        {"COM\xb9", false},                 // superscript one, two, three
        {"lpt\xb2.txt", false},
        {"system\\Com\xb3 .dat", false},
        {"COM\xc2\xb9.txt", false},         // the same in UTF-8
        {"CON.", false},
        {"con  ", false},
        {"system\\nul...", false},
        {std::string("CON\0x", 5), false},  // the Win32 call would see "CON"
        {std::string("a\0b", 3), false},
        {"a\rb", false},
        {"a\x1f", false},
        {"a\x7f.txt", false},
        {"a\tb", false},
        {"...", false},
        {". .", false},
        {".", false},
        {"system\\.\\x", false},
        {"system\\ ", false},
        {"a.", false},
        {"a ", false},
        {"system.\\x", false},
        {"system \\x", false},
        {"system\\\\x", false},             // an empty name between two separators
        {"system\\", false},
        {"a|b", false},
        {" lead.txt", false},               // the list reader trims it away
        {"files.lst", false},
        {"FILES.LST", false},
        {"files.lst.bz2", false},
        {std::string("system\\l2.exe") + WorkSuffix, false},
        {std::string("l2.exe") + ResumeSuffix, false},
        {"system\\L2.EXE.TORVANE-PART", false},
        {"x.Torvane-Resume\\y", false},
        // The run's own files at the top, in any case, and every working name beside a file.
        {"torvane.state", false},
        {"TORVANE.STATE", false},
        {"torvane.lock", false},
        {"TORVANE.Files", false},
        {"system\\torvane.files", true},
        {"Torvane.Log", false},
        {"files.lst.bz2.minisig", false},
        {"FILES.LST.BZ2.MINISIG", false},
        {"update.bat", false},
        {"torvane.state.torvane-part", false},
        {"torvane.log.torvane-part", false},
        {"hosts.TORVANE-BACKUP", false},
        {".torvane-publish-state", false},
        {"system\\.Torvane-anything\\x", false},
        {"system\\torvane.state", true},   // only the top folder holds the run's own files
        {"system\\update.bat", true},
        {"torvane.states", true},
        {"torvane.log.old", true},
        {"x.torvane-", true},
        {"my.torvane-file.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeListPath(c.path), c.safe) << '"' << c.path << '"';
}

// ListPathProblem returns "" for an accepted path and otherwise a phrase such as "is empty" or
// "has a \"..\" folder". Each case is meant to break a single rule, and the texts are compared in
// full, so any rewording of a message must be made here too.
TEST(ListPathProblem, NamesWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"system\\l2.exe", ""},
        {"", "is empty"},
        {"a\x01", "contains a control character"},
        {"a|b", "contains \"|\", the update list's field separator"},
        {" a", "begins with a blank, which the list reader trims away"},
        {"\\a", "is an absolute path"},
        {"a:b", "contains a colon, which Windows takes for a drive or a stream"},
        {"files.lst", "is the name of the update list itself"},
        {"a\\\\b", "has an empty folder or file name"},
        {"a\\..\\b", "has a \"..\" folder"},
        {"a\\. .\\b", "uses \". .\", a name of only dots and blanks"},
        {"sys\\con.txt", "uses \"con.txt\", a Windows device name"},
        {"sys\\a.", "uses \"a.\", which ends with a dot or a blank that Windows drops"},
        {"sys\\a.torvane-part", "uses \"a.torvane-part\", which ends in \".torvane-part\", reserved for the "
                                "launcher's working files"},
        {"Torvane.State", "is the name of the launcher's record of the list revision it accepted"},
        {"torvane.lock", "is the name of the launcher's lock on the game folder"},
        {"torvane.files", "is the name of the launcher's table of the list it last applied"},
        {"torvane.log", "is the name of the launcher's log"},
        {"files.lst.bz2.minisig", "is the name of the update list's signature"},
        {"Update.bat", "is the name of the batch file of the launcher's self-update"},
        {"a\\.torvane-x", "uses \".torvane-x\", which begins with \".torvane-\", reserved for the launcher's own files"},
        {"hosts.torvane-backup", "uses \"hosts.torvane-backup\", which ends in \".torvane-backup\", reserved for the "
                                 "launcher's working files"},
    };
    for (const auto& [path, problem] : cases)
        EXPECT_EQ(ListPathProblem(path), problem) << '"' << path << '"';
}

// Every own name and working suffix is refused on its own, whatever its case: adding one to the
// lists is all it takes.
TEST(ReservedNameProblem, EveryListedNameIsRefusedInAnyCase) {
    // flip swaps the case of every letter, so "torvane.state" becomes "TORVANE.STATE" and
    // "Update.bat" becomes "uPDATE.BAT"; bytes that are not letters stay as they are.
    auto flip = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        return text;
    };
    std::vector<std::string> reserved;
    // Own files are tested under their bare names, that is, at the top of the game folder, the
    // only place where they are reserved.
    for (const OwnFile& own : OwnFiles)
        reserved.push_back(own.Name);
    // Each working suffix is put on a nested game file, so the refusal has to come from the suffix
    // alone and not from the path's position.
    for (const char* suffix : WorkingSuffixes)
        reserved.push_back(std::string("system\\l2.exe") + suffix);
    reserved.push_back(std::string(ReservedPrefix) + "x");
    for (const std::string& name : reserved)
        for (const std::string& path : {name, flip(name)}) {
            EXPECT_FALSE(IsSafeListPath(path)) << path;
            EXPECT_NE(ReservedNameProblem(path), "") << path;
            // Equality means that, for a reserved name, ListPathProblem reports the reserved-name
            // text rather than the message of some other rule.
            EXPECT_EQ(ListPathProblem(path), ReservedNameProblem(path)) << path;
        }
    // Controls: an ordinary game file, and an own name below the top folder, must pass, so
    // ReservedNameProblem cannot simply refuse everything.
    EXPECT_EQ(ReservedNameProblem("system\\l2.exe"), "");
    EXPECT_EQ(ReservedNameProblem("system\\torvane.state"), "");
}

// The name is tested on its own, not as a path. Only the part before the first dot counts, in any
// case, and blanks or dots after it are ignored: "lpt3.x.y", "CON .txt" and "nul.." are devices. A
// longer base such as "COM10", "NULL" or "CONOUT$X" is not a device.
TEST(IsWindowsDeviceName, AnyCaseWithOrWithoutExtension) {
    struct Case { const char* name; bool device; };
    const Case cases[] = {
        {"CON", true}, {"con", true}, {"cOn.exe", true}, {"PRN", true}, {"AUX.dat", true},
        {"NUL", true}, {"COM1", true}, {"com7.txt", true}, {"LPT9", true}, {"lpt3.x.y", true},
        {"COM0", true}, {"lpt0.txt", true}, {"CONIN$", true}, {"conout$", true}, {"Clock$.txt", true},
        {"COM\xb9", true}, {"com\xb2.x", true}, {"LPT\xb3", true}, {"CON .txt", true}, {"nul..", true},
        {"COM", false}, {"LPT", false}, {"COM10", false}, {"COMA", false}, {"NULL", false},
        {"COM\xb4", false}, {"CONIN", false}, {"CLOCK", false}, {"CONOUT$X", false},
        {"xcon", false}, {"l2.exe", false}, {"", false}, {".", false}, {"..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWindowsDeviceName(c.name), c.device) << '"' << c.name << '"';
}

// The name is written into Update.bat, so characters that cmd treats specially (quote, &, <, >, ^,
// %, |) are refused, as are separators, a drive colon and control characters. Blanks and
// parentheses inside the name pass, because the batch quotes it. Leading or trailing blanks and
// dots, devices and reserved names are refused as they are for list paths.
TEST(IsSafeSelfName, ABareFileNameTheBatchCanCarry) {
    struct Case { std::string name; bool safe; };
    const Case cases[] = {
        {"Torvane.exe", true},
        {"my launcher.exe", true},
        {"launcher-2(b).exe", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"sub\\a.exe", false},
        {"sub/a.exe", false},
        {"C:a.exe", false},
        {"a\"b.exe", false},
        {"a&b.exe", false},
        {"a<b.exe", false},
        {"a>b.exe", false},
        {"a^b.exe", false},
        {"100%.exe", false},
        {"a|b.exe", false},
        {"a\x7f.exe", false},
        {std::string("a\0.exe", 6), false},
        {"con.txt", false},
        {"LPT0", false},
        {"CONOUT$", false},
        {"COM\xb2.exe", false},
        {"a.exe.", false},
        {"a.exe ", false},
        {" a.exe", false},
        {"files.lst", false},
        {"a.exe.torvane-resume", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeSelfName(c.name), c.safe) << '"' << c.name << '"';
}
