#pragma once
// Signs the update list as it is served: "files.lst.bz2" and its "files.lst.bz2.minisig".
#include <cstdint>
#include <string>

#include "tools/publish/Signer.h"

namespace publish {

class ListSigner {
public:
    explicit ListSigner(SecretKey key) : key_(std::move(key)) {}

    // Compresses text as the new list and signs it; both are written under temporary names,
    // then the signature and the list are renamed into place one right after the other. A
    // launcher that looks in between sees a pair that does not match, refuses it, and takes
    // the new pair on its next run.
    void WriteSignedList(const std::string& text, const std::string& listArchive, int32_t rev) const;
    // Signs the list already in place unless its signature is already this key's and holds;
    // true when it wrote one.
    bool SignListInPlace(const std::string& listArchive, int32_t rev) const;

    // "timestamp:T\tfile:files.lst.bz2\trev:N": what a launcher's check vouches for besides the
    // bytes.
    static std::string TrustedComment(int32_t rev);
    minisign::PublicKey PublicKey() const { return key_.Public(); }

private:
    void PutSignature(const std::string& listArchive, const std::string& signedFile, int32_t rev) const;

    SecretKey key_;
};

}  // namespace publish
