#pragma once
// Signs the update list as it is served: "files.lst.bz2" and its "files.lst.bz2.minisig".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/publish/sign/Signer.h"

namespace publish {

class ListSigner {
public:
    // expiresAfter (seconds): every signature made says the list expires that long after it
    // was signed; unixNow is the clock for both.
    explicit ListSigner(SecretKey key, std::optional<int64_t> expiresAfter = std::nullopt,
                        std::function<int64_t()> unixNow = SystemUnixTime)
        : key_(std::move(key)), expiresAfter_(expiresAfter), unixNow_(std::move(unixNow)) {}

    // Compresses text as the new list and signs it; both are written under temporary names,
    // then the signature and the list are renamed into place one right after the other. A
    // launcher that looks in between sees a pair that does not match, refuses it, and takes
    // the new pair on its next run.
    void WriteSignedList(const std::string& text, const std::string& listArchive, int32_t rev) const;
    // Signs the list already in place unless its signature is already this key's, holds and
    // says what this signer would (rev, and no expiry); with an expiry it always signs again,
    // so every publish moves the expiry on. true when it wrote one.
    bool SignListInPlace(const std::string& listArchive, int32_t rev) const;

    // Every signature made says the list is for this channel ("channel:NAME"); launchers of
    // another channel refuse it. Without one it names none, which launchers take as "live".
    // SignatureError for a name that cannot be a channel.
    void ForChannel(const std::string& channel);
    const std::optional<std::string>& Channel() const { return channel_; }

    // "timestamp:T\tfile:files.lst.bz2\trev:N[\texpires:E][\tchannel:NAME]": what a launcher's
    // check vouches for besides the bytes (data/ListComment.h).
    std::string TrustedComment(int32_t rev) const;
    static int64_t SystemUnixTime();
    minisign::PublicKey PublicKey() const { return key_.Public(); }

private:
    void PutSignature(const std::string& listArchive, const std::string& signedFile, int32_t rev) const;

    SecretKey key_;
    std::optional<int64_t> expiresAfter_;
    std::optional<std::string> channel_;
    std::function<int64_t()> unixNow_;
};

}  // namespace publish
