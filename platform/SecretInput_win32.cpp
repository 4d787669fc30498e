/*
 * Reads a password at the console with echo off. Console input and output are opened by name, so
 * redirected standard streams play no part. EchoOff puts the saved input mode back on every path.
 * No console, or one whose mode cannot be read, gives nothing.
 */
#include "platform/SecretInput.h"

#include <windows.h>

namespace platform {

namespace {

// A console handle opened for the prompt, closed on every path.
class ConsoleHandle {
public:
    explicit ConsoleHandle(const char* name)
        : handle_(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr)) {}
    ~ConsoleHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    ConsoleHandle(const ConsoleHandle&) = delete;
    ConsoleHandle& operator=(const ConsoleHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Echo off while it lives.
class EchoOff {
public:
    // active_ tells whether saved_ holds a mode to put back; when it is false, nothing is changed
    // or restored.
    explicit EchoOff(HANDLE input) : input_(input), active_(GetConsoleMode(input, &saved_) != 0) {
        if (active_)
            SetConsoleMode(input_, (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    }
    ~EchoOff() {
        if (active_)
            SetConsoleMode(input_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Active() const { return active_; }

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_;
};

void Say(HANDLE output, const std::string& text) {
    DWORD written = 0;
    WriteConsoleA(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    const ConsoleHandle input("CONIN$");
    const ConsoleHandle output("CONOUT$");
    if (input.Get() == INVALID_HANDLE_VALUE || output.Get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string line;
    {
        const EchoOff quiet(input.Get());
        if (!quiet.Active())
            return std::nullopt;
        Say(output.Get(), prompt);
        char c = 0;
        DWORD read = 0;
        // The console ends a typed line with "\r\n": the '\r' is dropped and the '\n' ends the
        // line. A failed read or the end of input ends it too.
        while (ReadConsoleA(input.Get(), &c, 1, &read, nullptr) && read == 1 && c != '\n')
            if (c != '\r')
                line += c;
    }
    // With echo off, the Enter that was typed never moved the cursor, so this moves it to the next
    // line.
    Say(output.Get(), "\r\n");
    return line;
}

}  // namespace platform
