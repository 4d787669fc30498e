#pragma once
// Why a run failed, in the few words the window shows under "Update Failed": only the first
// thing that went wrong, because the player can act on one line; torvane.log has the rest.
#include <string>

enum class FailureKind {
    ServerUnreachable,  // no host of the run answered
    ListNotServed,      // a host answered, but with no list (404, an answer cut short)
    ListDamaged,        // the list came but cannot be unpacked
    ListOlder,          // a signed list older than one taken before (torvane.state)
    SignatureInvalid,   // the list's signature is missing, bad or vouches for another list
    OtherChannel,       // a signed list of another channel
    ListExpired,        // a signed list past its "expires:"
    StateDamaged,       // torvane.state cannot be read
    UnsafePath,         // the list names a path outside the game folder (Subject)
    DiskFull,           // the local disk ran out of room (or of quota)
    DiskRefused,        // the local disk refused a write otherwise (read only, failing)
    FileFailed,         // a listed file (Subject) came whole from no host
    FileNotReplaced,    // a listed file (Subject) came, but its old copy could not be replaced
    LauncherUpdate,     // the launcher's own new program was refused
    RunStopped,         // an error no step of the run handled
};

struct RunFailure {
    FailureKind Kind = FailureKind::RunStopped;
    std::string Subject;  // the list path the failure is about, when there is one
};

// "Server unreachable", "system/l2.exe failed on every server": short enough for the status
// line whatever the path (a long one is cut to its file name).
std::string ShortReason(const RunFailure& failure);
