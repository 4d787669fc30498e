#include "update/SafePath.h"

#include <gtest/gtest.h>

#include <string>

TEST(IsSafeListPath, TellsGameFilesFromEscapes) {
    struct Case { const char* path; bool safe; };
    const Case cases[] = {
        {"system\\l2.exe", true},
        {"l2.exe", true},
        {"system/textures/a.utx", true},
        {"maps\\..hidden\\x.unr", true},    // a name that merely starts with two dots
        {"system\\conf.ini", true},         // "conf" is not "con"
        {"system\\COM10.dat", true},        // only COM1-9 are devices
        {"system\\LPT0.dat", true},
        {"system\\console.log", true},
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeListPath(c.path), c.safe) << '"' << c.path << '"';
}

TEST(IsWindowsDeviceName, AnyCaseWithOrWithoutExtension) {
    struct Case { const char* name; bool device; };
    const Case cases[] = {
        {"CON", true}, {"con", true}, {"cOn.exe", true}, {"PRN", true}, {"AUX.dat", true},
        {"NUL", true}, {"COM1", true}, {"com7.txt", true}, {"LPT9", true}, {"lpt3.x.y", true},
        {"COM", false}, {"LPT", false}, {"COM0", false}, {"COMA", false}, {"NULL", false},
        {"xcon", false}, {"l2.exe", false}, {"", false}, {".", false}, {"..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWindowsDeviceName(c.name), c.device) << '"' << c.name << '"';
}
