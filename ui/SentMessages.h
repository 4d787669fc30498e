#pragma once
// Waiting on the main thread for another thread that may itself wait on the main thread: it
// sends messages (the mailbox's steps) that only a thread looking at its messages receives. The
// wait handles those as they come, so neither thread waits for the other for ever.
#include <chrono>
#include <functional>

// Polls done until it holds or timeout has passed, handling the messages other threads send to
// this thread's windows meanwhile (posted ones stay queued). Returns whether done held.
bool WaitHandlingSentMessages(const std::function<bool()>& done, std::chrono::milliseconds timeout);
