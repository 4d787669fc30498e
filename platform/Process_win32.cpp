#include "platform/Process.h"

#include <windows.h>

namespace platform {

bool StartProgram(const std::string& path) {
    const std::string commandLine = "\"" + path + "\"";
    // WinExec answers more than 31 once the program is on its way.
    return WinExec(commandLine.c_str(), SW_RESTORE) > 31;
}

std::string ProgramFolder(const std::string& path) {
    const size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace platform
