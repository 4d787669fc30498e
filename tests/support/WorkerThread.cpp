#include "tests/support/WorkerThread.h"

#include <exception>
#include <thread>

namespace testing_support {

void RunOnWorkerThread(QueuedMailbox& mailbox, const std::function<void()>& work) {
    std::exception_ptr error;
    bool finished = false;  // touched on this thread only: the last step sets it
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        try {
            mailbox.Synchronize([&] { finished = true; });
        } catch (...) {
            // Closed: nobody waits any more.
        }
    });
    mailbox.RunUntil([&] { return finished || mailbox.Closed(); });
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace testing_support
