#pragma once
// Checks that what an update server serves is what players' launchers can use: the list, its
// signature, every listed archive and, when the list says so, every pack.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace publish {

struct VerifyOptions {
    std::string Base;  // a published folder or an http(s) base URL
    unsigned Jobs = 1; // archives checked at once
    std::string PublicKey;  // base64 line; when set the list must carry a signature by it
};

// What verify tells while it works; called on the thread that called VerifySite.
class VerifyProgress {
public:
    virtual ~VerifyProgress() = default;
    virtual void Advance(size_t filesDone, size_t files, uint64_t bytesRead) = 0;
};

// One fault: the file it lies in (a list path, "files.lst.bz2", "packs/<md5>", ...) and why.
struct VerifyProblem {
    std::string Path;
    std::string Reason;
    std::string Text;  // as printed: "Path: Reason" unless said otherwise
};

struct VerifyReport {
    int64_t Rev = -1;          // -1 when the list has none
    size_t Files = 0;          // listed, the "self" program included
    uint64_t ArchiveBytes = 0; // read
    bool Signed = false;       // "files.lst.bz2.minisig" is served
    bool SignatureChecked = false;  // and verified with VerifyOptions::PublicKey
    std::string Channel;       // the channel the checked signature is for ("live" when it names none)
    // Read from the served signature (trusted only when SignatureChecked): its key's id as
    // 16 hex digits, and the expiry its comment names. "" / none when unsigned or unreadable.
    std::string SignedBy;
    std::optional<int64_t> Expires;
    bool SelfChecked = false;  // against a URL: the self launcher updates from it and takes its list
    size_t Packs = 0;          // checked, when the list says "Packs|1": one per listed digest
    size_t Bundles = 0;        // checked, when the list names a bundle index ("Bundles|<sha256>")
    size_t IndexBundles = 0;   // checked, when it names index bundles ("IndexBundles|<sha256>")
    std::vector<VerifyProblem> Problems;  // in list order; empty when everything matches
    std::string CodeSigning;   // whose code signature the "self" launcher carries; "" when none is listed
};

// Never raises for what the site serves: every fault becomes a problem naming its file.
VerifyReport VerifySite(const VerifyOptions& options, VerifyProgress& progress);

}  // namespace publish
