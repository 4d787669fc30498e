/*
 * Makes and places the minisign signature of the served list. WriteSignedList compresses the new
 * list under a ".signing" name, signs those bytes, writes the signature beside the final list name
 * and then renames the pending list over the final one. SignListInPlace signs an existing list
 * only when its signature does not verify with this key. Both go through PutSignature, which
 * stamps the current time and the revision into the trusted comment.
 */
#include "tools/publish/ListSigner.h"

#include <ctime>

#include "data/Minisign.h"
#include "platform/Files.h"
#include "tools/publish/ArchiveWriter.h"
#include "platform/ScopedRemove.h"

namespace publish {

namespace {

const char SignatureSuffix[] = ".minisig";
// The new list waits under this name while its signature is made.
const char SigningSuffix[] = ".signing";

}  // namespace

std::string ListSigner::TrustedComment(int32_t rev) {
    // The file name in the comment is always files.lst.bz2, whatever listArchive is called; the
    // timestamp is std::time's seconds at signing, so signing the same bytes twice gives different
    // comments.
    return "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) + "\tfile:files.lst.bz2\trev:" +
           std::to_string(rev);
}

void ListSigner::PutSignature(const std::string& listArchive, const std::string& signedFile, int32_t rev) const {
    // The whole signed file is read with no size cap; the signature always goes to listArchive +
    // ".minisig", even when signedFile is the pending name, so it sits beside the name the list
    // will end up under.
    const std::string signature =
        SignContent(key_, minisign::ReadWholeFile(signedFile, SIZE_MAX), TrustedComment(rev));
    WriteFileAtomically(listArchive + SignatureSuffix, signature);
}

void ListSigner::WriteSignedList(const std::string& text, const std::string& listArchive, int32_t rev) const {
    const std::string pending = listArchive + SigningSuffix;
    ScopedRemove removePending;
    // Armed before anything is written, so a throw from compressing, signing or renaming leaves no
    // ".signing" file behind.
    removePending.Arm(pending);
    CompressText(text, pending);
    // The signature is in place before the rename, so the new list never appears without a
    // signature beside it.
    PutSignature(listArchive, pending, rev);
    platform::ReplaceFile(pending, listArchive);
    // Released only after the rename has moved the pending file to listArchive.
    removePending.Release();
}

bool ListSigner::SignListInPlace(const std::string& listArchive, int32_t rev) const {
    try {
        // Any exception here (no signature file, another key's, or one over other bytes) falls
        // through to re-signing; false is returned only when the existing pair verifies.
        minisign::VerifyFile(key_.Public(), listArchive + SignatureSuffix, listArchive);
        return false;
    } catch (const std::exception&) {
        // Missing, another key's or stale: sign what is there.
    }
    PutSignature(listArchive, listArchive, rev);
    return true;
}

}  // namespace publish
