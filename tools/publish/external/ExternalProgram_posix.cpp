/*
 * Runs a child program on POSIX with posix_spawnp. Its stdout and stderr share one pipe, which the
 * parent drains until end of file, and its stdin is /dev/null; only then is it reaped with
 * waitpid. Descriptor and FileActions free the pipe ends and the spawn actions on every exit path,
 * including throws.
 */
#include "tools/publish/external/ExternalProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace publish {

namespace {

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Owns the spawn file actions.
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

std::string Describe(const std::string& program, int error) { return program + ": " + std::strerror(error); }

}  // namespace

ExternalResult RunExternal(const std::string& program, const std::vector<std::string>& args, bool echo) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 actions give it fresh copies of the
    // write end as 1 and 2, and those copies do not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(Describe("cannot make a pipe for " + program, errno));
    Descriptor reading(ends[0]), writing(ends[1]);
    FileActions actions;
    // With stdin on /dev/null, a child that asks for input reads end of file instead of waiting on
    // ours.
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), writing.Get(), 1);
    posix_spawn_file_actions_adddup2(actions.Get(), writing.Get(), 2);

    std::vector<std::string> strings;
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawnp takes non-const char*, so argv points into the copies held by strings, which
    // outlive the call.
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    // posix_spawnp returns its error number instead of setting errno, and any nonzero result is
    // reported as ExternalProgramMissing.
    if (spawned != 0)
        throw ExternalProgramMissing("cannot start " + Describe(program, spawned));
    // The parent's copy of the write end must close, or read would never see end of file after the
    // child exits.
    writing.Close();

    ExternalResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(reading.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means end of file; any read error other than EINTR also just ends the capture.
        if (got <= 0)
            break;
        result.Output.append(buffer, static_cast<size_t>(got));
        if (echo) {
            std::fwrite(buffer, 1, static_cast<size_t>(got), stderr);
            std::fflush(stderr);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(Describe("cannot wait for " + program, errno));
    }
    // This is the exit status when the child exited normally, and -1 otherwise, for example when a
    // signal killed it.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool ExternalProgramFound(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin and /bin are searched.
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        // An empty element, as in "/usr/bin::/bin" or a trailing colon, stands for the current
        // folder; the loop runs up to start == size so that a trailing one is still seen.
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace publish
