#pragma once
// Runs work on a thread of its own while the calling (main) thread carries out the steps it sends
// through the mailbox, as the window does during a run. An exception of work is raised again
// in the caller once the thread has ended.
#include <functional>

#include "tests/support/QueuedMailbox.h"

namespace testing_support {

void RunOnWorkerThread(QueuedMailbox& mailbox, const std::function<void()>& work);

}  // namespace testing_support
