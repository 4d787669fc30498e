/*
 * Runs a child program on Windows with CreateProcessA. One pipe carries its stdout and stderr, and
 * stdin is the NUL device; the parent reads until the pipe breaks, then waits for the child and
 * takes its exit code. The arguments are joined into one command line by Quote, so the child's C
 * runtime splits them back as given. Handle closes each kernel handle on every exit path.
 */
#include "tools/publish/external/ExternalProgram.h"

#include <windows.h>

#include <cstdio>

namespace publish {

namespace {

// Owns a kernel handle.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    // Any handle already held is closed first, so passing this as an out-parameter never leaks the
    // old one.
    HANDLE* Put() {
        Close();
        return &handle_;
    }
    void Close() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// blank or a quote, backslashes doubled only before a quote.
std::string Quote(const std::string& arg) {
    // A non-empty argument without blanks or quotes passes unchanged; an empty one becomes "".
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes stays literal unless a quote follows it; then the run is doubled
        // and one more escapes the quote, so say "hi" becomes "say \"hi\"".
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string LastError(const std::string& what) {
    const DWORD code = GetLastError();
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    // The system text ends in a line break, which is stripped; an empty text falls back to the
    // numeric code.
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return what + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

}  // namespace

ExternalResult RunExternal(const std::string& program, const std::vector<std::string>& args, bool echo) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Handle reading, writing;
    if (!CreatePipe(reading.Put(), writing.Put(), &inherit, 0))
        throw std::runtime_error(LastError("cannot make a pipe for " + program));
    // The read end stays with the parent; only the write end and NUL are meant for the child.
    SetHandleInformation(reading.Get(), HANDLE_FLAG_INHERIT, 0);
    Handle nothing(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    std::string line = Quote(program);
    for (const std::string& arg : args)
        line += " " + Quote(arg);
    // CreateProcessA may write into the command line, so it gets a writable, zero-terminated copy.
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.Get();
    startup.hStdOutput = writing.Get();
    startup.hStdError = writing.Get();
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started))
        throw ExternalProgramMissing(LastError("cannot start " + program));
    Handle process(started.hProcess), thread(started.hThread);
    // The parent's write end must close, or ReadFile would never report the pipe broken after the
    // child exits.
    writing.Close();

    ExternalResult result;
    char buffer[4096];
    DWORD got = 0;
    // The loop ends when ReadFile fails or reads nothing, which includes the broken pipe once
    // every write end is closed.
    while (ReadFile(reading.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        result.Output.append(buffer, got);
        if (echo) {
            std::fwrite(buffer, 1, got, stderr);
            std::fflush(stderr);
        }
    }
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.Get(), &code))
        throw std::runtime_error(LastError("cannot read the exit code of " + program));
    result.ExitCode = static_cast<int>(code);
    return result;
}

bool ExternalProgramFound(const std::string& program) {
    char found[MAX_PATH];
    // ".exe" is tried as the extension when the name carries none.
    return SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr) > 0;
}

}  // namespace publish
