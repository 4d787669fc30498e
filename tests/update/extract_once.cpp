// torvane_extract_once ARCHIVE TARGET: one ExtractFile as a run does it, on a worker thread, for
// the tests that watch its system calls from outside. Exit 0 done, 1 failed (why on stderr).
#include <cstdio>
#include <exception>

#include "tests/support/RecordingView.h"
#include "tests/support/WorkerThread.h"
#include "update/run/GetFilesThr.h"
#include "tests/support/QueuedMailbox.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: torvane_extract_once ARCHIVE TARGET\n");
        return 2;
    }
    try {
        testing_support::RecordingView view;
        QueuedMailbox mailbox;
        GFilesThread worker(view, mailbox);
        testing_support::RunOnWorkerThread(mailbox, [&] { worker.ExtractFile(argv[1], argv[2]); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
