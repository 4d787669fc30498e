/*
 * Starts a program with posix_spawn, stdin from /dev/null and stdout and stderr sent into two
 * fresh files in the temporary directory, then collects the exit status and both files' contents.
 * pid_ is positive only while the child is unreaped: Exited and Wait reap it and set pid_ to -1,
 * keeping the status in status_. The destructor kills and reaps a child still running, then
 * deletes both files.
 */
#include "tests/tools/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/TempDir.h"

extern char** environ;

namespace tools_testing {

namespace {

// The process id keeps concurrent test processes apart and the counter keeps children of one
// process apart, so each child gets its own pair of files.
std::string OutputPath(const char* what) {
    static std::atomic<unsigned> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("torvane-child-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "." + what))
        .string();
}

// posix_spawn's file actions, destroyed on every path.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : outPath_(OutputPath("out")), errPath_(OutputPath("err")) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers point into all, which is not changed again before posix_spawn, so they stay
    // valid for the call.
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    FileActions actions;
    // The opens happen in the child before the program starts; mode 0600 limits the output files
    // to the owner, and O_TRUNC empties a leftover file of the same name.
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.Get(), 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(actions.Get(), 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn takes program as a path without searching PATH, and returns an error number
    // instead of setting errno.
    const int error = posix_spawn(&pid_, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // SIGKILL cannot be caught, so the waitpid that follows does not hang, and reaping leaves
        // no zombie process.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(outPath_, ignored);
    std::filesystem::remove(errPath_, ignored);
}

bool ChildProcess::Exited() {
    if (pid_ <= 0)
        return true;
    // With WNOHANG waitpid returns 0 while the child runs; any result other than the pid, errors
    // included, counts as still running.
    if (waitpid(pid_, &status_, WNOHANG) != pid_)
        return false;
    pid_ = -1;
    return true;
}

ProgramResult ChildProcess::Wait() {
    if (pid_ > 0) {
        // Retries only when a signal interrupted the wait.
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    ProgramResult result;
    // A normal exit gives its status, so exit(3) gives 3; death by a signal gives -1.
    result.ExitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    result.Out = testing_support::ReadFileBytes(outPath_);
    result.Err = testing_support::ReadFileBytes(errPath_);
    return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // The temporary's destructor runs after Wait has read both files, so they are removed only
    // once their contents are in the result.
    return ChildProcess(program, args).Wait();
}

}  // namespace tools_testing
