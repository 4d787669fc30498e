#include "platform/Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

// The program runs detached: an intermediate child starts it and ends at once, so it is
// adopted by init and never left behind as a zombie of ours. No shell is involved.
bool StartProgram(const std::string& path) {
    // Everything the children use is prepared before fork: only exec and _exit run after it.
    std::vector<char> program(path.begin(), path.end());
    program.push_back('\0');
    char* const argv[] = {program.data(), nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(program.data(), argv);
            // Tell the starter that exec failed; the pipe closes unwritten on success.
            const char failed = 1;
            (void)!write(report[1], &failed, 1);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t got;
    while ((got = read(report[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

// A started program has no window here unless it makes one.
bool StartHidden(const std::string& path) { return StartProgram(path); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

std::string ProgramFolder(const std::string& path) {
    const size_t last = path.find_last_of("/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace platform
