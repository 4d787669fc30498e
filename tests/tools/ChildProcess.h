#pragma once
// Runs a built program as a child process with its output caught in files, as a shell would.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tools_testing {

struct ProgramResult {
    int ExitCode = -1;  // -1 when it did not exit normally
    std::string Out;
    std::string Err;
};

class ChildProcess {
public:
    // Starts program with args; std::runtime_error naming it when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    // Kills and reaps a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProgramResult Wait();
    // Whether it has exited (reaping it then); does not block.
    bool Exited();

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::string outPath_, errPath_;
};

// Starts the program and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace tools_testing
