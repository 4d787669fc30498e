#include "ui/SentMessages.h"

#include <windows.h>

#include <algorithm>

namespace {

// How long one wait lasts at most when nothing is sent: how late done is seen to hold.
constexpr std::chrono::milliseconds Slice(20);

}  // namespace

bool WaitHandlingSentMessages(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Wakes for a message sent from another thread, or after the slice.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min(left, Slice).count()) + 1, QS_SENDMESSAGE, 0);
        // Looking at the queue delivers every message sent to this thread; none is taken off.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
