// The password prompt on a real terminal (a pseudo-terminal made here): Ctrl-C while it waits
// ends the program with the terminal's echo back on.
#include "platform/SecretInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

namespace {

// Reads from the terminal's master side until text came, for a bounded time.
bool AwaitOutput(int master, const std::string& text) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return seen.find(text) != std::string::npos;
}

}  // namespace

TEST(SecretInput, CtrlCAtThePromptLeavesTheEchoOn) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pseudo-terminal becomes the child's controlling terminal, as a shell's is.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        close(master);
        platform::ReadSecretLine("Password: ");
        _exit(0);
    }
    const bool prompted = AwaitOutput(master, "Password: ");
    const char interrupt = static_cast<char>(before.c_cc[VINTR]);
    if (prompted)
        EXPECT_EQ(write(master, &interrupt, 1), 1);
    else
        kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(prompted);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO) << "the echo stayed off";
    close(slave);
    close(master);
}
