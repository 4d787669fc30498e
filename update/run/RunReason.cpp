#include "update/run/RunReason.h"

namespace {

// A path longer than this is cut: with the longest words around it and ": see torvane.log" it
// then still fits the status line's 429 pixels, in the window's font and in the wider faces a
// system without that font substitutes.
constexpr size_t MostSubject = 28;

// The list's path as the player finds it in the game folder, cut to its file name (and then
// to its end) when the line would not hold it.
std::string ShownSubject(const std::string& path) {
    std::string shown = path;
    for (char& c : shown)
        if (c == '\\')
            c = '/';
    if (shown.size() <= MostSubject)
        return shown;
    const size_t slash = shown.rfind('/');
    std::string name = slash == std::string::npos ? shown : shown.substr(slash + 1);
    if (name.size() > MostSubject)
        name = name.substr(0, 3) + "..." + name.substr(name.size() - (MostSubject - 6));
    return (slash == std::string::npos ? "" : ".../") + name;
}

}  // namespace

std::string ShortReason(const RunFailure& failure) {
    switch (failure.Kind) {
    case FailureKind::ServerUnreachable:
        return "Server unreachable";
    case FailureKind::ListNotServed:
        return "Update list not available";
    case FailureKind::ListDamaged:
        return "Update list damaged";
    case FailureKind::ListOlder:
        return "List older than installed";
    case FailureKind::SignatureInvalid:
        return "Signature not valid";
    case FailureKind::OtherChannel:
        return "List of another channel";
    case FailureKind::ListExpired:
        return "Update list expired";
    case FailureKind::StateDamaged:
        return "torvane.state damaged";
    case FailureKind::UnsafePath:
        return "Unsafe path " + ShownSubject(failure.Subject);
    case FailureKind::DiskFull:
        return "Disk full";
    case FailureKind::DiskRefused:
        return "Disk refused a write";
    case FailureKind::FileFailed:
        return ShownSubject(failure.Subject) + " failed on every server";
    case FailureKind::FileNotReplaced:
        return ShownSubject(failure.Subject) + " cannot be replaced";
    case FailureKind::LauncherUpdate:
        return "Launcher update not valid";
    case FailureKind::RunStopped:
        break;
    }
    return "Run stopped by an error";
}
