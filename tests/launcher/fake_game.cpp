// Stands in for the game program in the launcher's tests: notes where it was started.
#include <windows.h>

#include <fstream>

int main() {
    char folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    std::ofstream("started.txt", std::ios::binary) << folder;
    return 0;
}
