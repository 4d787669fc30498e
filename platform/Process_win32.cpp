#include "platform/Process.h"

#include <windows.h>

namespace platform {

bool StartProgram(const std::string& path) {
    const std::string commandLine = "\"" + path + "\"";
    // WinExec answers more than 31 once the program is on its way.
    return WinExec(commandLine.c_str(), SW_RESTORE) > 31;
}

}  // namespace platform
