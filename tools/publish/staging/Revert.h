#pragma once
// Puts the publish before the list's last change back in place, under a new, higher revision:
// launchers never go back to a lower one, so a bad publish is undone by a newer list.
#include <cstdint>
#include <string>
#include <vector>

namespace publish {

class ListSigner;

struct RevertSummary {
    int32_t RevertedFrom = 0;  // the revision taken back
    int32_t Restored = 0;      // the revision whose content is served again
    int32_t Rev = 0;           // the new list's
    size_t ArchivesPut = 0;    // archives put back from the kept ones (a dry run: that would be)
    // A dry run: one line per file, "put back PATH", "write PATH" or "remove PATH".
    std::vector<std::string> Plan;
};

// std::runtime_error when output holds no earlier publish or an archive it needs is no longer
// kept (then nothing was changed); SignedOutput as for a publish. Every message says what to
// do next. dryRun: every check, then only Plan; nothing is written.
RevertSummary Revert(const std::string& output, const ListSigner* signer, bool unsignedOnPurpose, bool dryRun = false);

}  // namespace publish
