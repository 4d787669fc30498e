#include "platform/SecretInput.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace platform {

namespace {

// The controlling terminal, closed on every path.
class Tty {
public:
    Tty() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Tty() {
        if (fd_ >= 0)
            close(fd_);
    }
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// The settings a signal must put back before the program ends, while echo is off.
int signalFd = -1;
termios signalSaved;

extern "C" void RestoreAndRaise(int signal) {
    if (signalFd >= 0)
        tcsetattr(signalFd, TCSANOW, &signalSaved);
    // SA_RESETHAND made the default action current again: the program ends as it would have.
    raise(signal);
}

// Ctrl-C and the other ending signals restore the terminal before they end the program, for
// as long as it lives.
class RestoreOnSignal {
public:
    RestoreOnSignal(int fd, const termios& saved) {
        signalSaved = saved;
        signalFd = fd;
        struct sigaction action {};
        action.sa_handler = RestoreAndRaise;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < Count; ++i)
            sigaction(Signals[i], &action, &previous_[i]);
    }
    ~RestoreOnSignal() {
        for (size_t i = 0; i < Count; ++i)
            sigaction(Signals[i], &previous_[i], nullptr);
        signalFd = -1;
    }
    RestoreOnSignal(const RestoreOnSignal&) = delete;
    RestoreOnSignal& operator=(const RestoreOnSignal&) = delete;

private:
    static constexpr size_t Count = 4;
    static constexpr int Signals[Count] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[Count];
};

// Echo off while it lives.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd), saved_(), active_(tcgetattr(fd, &saved_) == 0) {
        if (active_) {
            restore_.emplace(fd_, saved_);
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ICANON;
            tcsetattr(fd_, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (active_)
            tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Active() const { return active_; }

private:
    int fd_;
    termios saved_;
    bool active_;
    std::optional<RestoreOnSignal> restore_;  // set before echo goes off
};

void Say(int fd, const std::string& text) {
    // A prompt that cannot be shown still lets the password be typed.
    if (write(fd, text.data(), text.size()) < 0)
        return;
}

}  // namespace

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
    const Tty tty;
    if (tty.Fd() < 0 || !isatty(tty.Fd()))
        return std::nullopt;
    std::string line;
    {
        const EchoOff quiet(tty.Fd());
        if (!quiet.Active())
            return std::nullopt;
        Say(tty.Fd(), prompt);
        char c = 0;
        while (read(tty.Fd(), &c, 1) == 1 && c != '\n')
            line += c;
    }
    Say(tty.Fd(), "\n");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace platform
