#pragma once
// How fetching a queued file's archive went: told by the fetch, acted on by the work that runs
// ahead of the run's loop and by the loop.

enum class ArchiveFetch {
    Complete,   // the whole archive is on disk (or in memory)
    NotOpened,  // no answer, or an error answer: nothing was written; the run's loop ends here
    CutShort,   // the body broke off; what came stays for a later run to continue
    TooLarge,   // the body passed the listed size: stopped there, nothing kept
};
