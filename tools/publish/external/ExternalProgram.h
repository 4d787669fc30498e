#pragma once
// Running another program (osslsigncode, rclone) as a child process: its arguments as a vector,
// never through a shell, its output caught so that a failure can quote it.
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

// The program could not be started (not installed, not on PATH, not executable).
class ExternalProgramMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExternalResult {
    int ExitCode = -1;   // -1 when it did not exit normally (a signal, on Linux)
    std::string Output;  // its standard output and error, interleaved as it wrote them
};

// Runs program (a bare name is searched on PATH) with args and waits for it. echo: its output
// is also written to our standard error as it comes. ExternalProgramMissing naming the program
// when it cannot be started; std::runtime_error for any other failure to run it.
ExternalResult RunExternal(const std::string& program, const std::vector<std::string>& args, bool echo = false);

// Whether a program of that name can be started (a bare name is searched on PATH).
bool ExternalProgramFound(const std::string& program);

// The last lines of a program's output, at most about 2 KiB, without a trailing newline: what
// an error message quotes.
std::string OutputTail(const std::string& output);

}  // namespace publish
