#include "platform/Process.h"

#include <windows.h>

namespace platform {

namespace {

// A handle the system gave us, closed when it goes.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_)
            CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

private:
    HANDLE handle_;
};

}  // namespace

bool StartProgram(const std::string& path) {
    const std::string commandLine = "\"" + path + "\"";
    // WinExec answers more than 31 once the program is on its way.
    return WinExec(commandLine.c_str(), SW_RESTORE) > 31;
}

bool StartHidden(const std::string& path) {
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The system hands a batch file to its command interpreter; CREATE_NO_WINDOW keeps that
    // interpreter's console from ever showing.
    // Started in its own folder, as StartProgram's callers enter it first.
    const std::string folder = ProgramFolder(path);
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started))
        return false;
    const OwnedHandle thread(started.hThread);
    const OwnedHandle process(started.hProcess);
    return true;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

std::string ProgramFolder(const std::string& path) {
    const size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace platform
