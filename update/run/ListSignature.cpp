// The update list's signature: fetched beside the list and checked before the list is unpacked;
// its trusted comment binds it to the list's name, revision and expiry.
#include <exception>

#include "data/ListComment.h"
#include "data/LstFile.h"
#include "data/Minisign.h"
#include "update/run/AcceptedRevision.h"
#include "update/run/GetFilesThr.h"
#include "update/unpack/SizeLimits.h"
#include "platform/ScopedRemove.h"

namespace {

const char ListArchiveName[] = "files.lst.bz2";
const char Refused[] = "the update list's signature: ";

// The comment's promises that can be checked before the list is unpacked.
// kind, when given, says which promise failed.
minisign::ListComment CheckComment(const minisign::Signature& signature, int64_t now, const std::string& channel,
                                   FailureKind* kind = nullptr) {
    minisign::ListComment comment = minisign::ParseListComment(signature.TrustedComment);
    if (comment.File != ListArchiveName)
        throw minisign::SignatureError("it was made for file:" + comment.File + ", not " + ListArchiveName);
    // A list signed for a staging or test folder must never reach the players of another one:
    // its revision would stand above theirs and lock their real list out.
    if (comment.Channel != channel) {
        if (kind)
            *kind = FailureKind::OtherChannel;
        throw minisign::SignatureError("it was signed for channel:" + comment.Channel + ", this program takes channel:" +
                                       channel + " only");
    }
    if (comment.Expires && *comment.Expires <= now) {
        if (kind)
            *kind = FailureKind::ListExpired;
        throw minisign::SignatureError("the list expired at " + minisign::UtcText(*comment.Expires) + " (now " +
                                       minisign::UtcText(now) + "); the server must publish it again");
    }
    return comment;
}

}  // namespace

bool GFilesThread::CheckListSignature(const std::string& listArchive) {
    const std::string signatureFile = listArchive + ".minisig";
    const std::string signatureUrl = BaseUrl + ListArchiveName + ".minisig";
    // Whatever happens the signature goes, and the list too unless it holds.
    ScopedRemove removeSignature;
    removeSignature.Arm(signatureFile);
    ScopedRemove removeList;
    removeList.Arm(listArchive);
    signatureHeld_ = false;
    SignedRev = -1;
    try {
        const minisign::PublicKey key = minisign::ParsePublicKey(ListPublicKey);
        if (!DownloadFile(signatureUrl, signatureFile, minisign::MaxSignatureFileSize))
            throw minisign::SignatureError(signatureUrl + " cannot be fetched");
        minisign::Signature signature;
        try {
            signature = minisign::VerifyFile(key, signatureFile, listArchive);
        } catch (const minisign::ContentMismatch& mismatch) {
            // A publish under way between the two requests gives a list and a signature of two
            // publishes: the pair fetched again, list first, agrees once it is over.
            Log.Signature(std::string("fetched again: ") + mismatch.what());
            const std::string firstPair = minisign::ReadWholeFile(listArchive, ListArchiveLimit) +
                                          minisign::ReadWholeFile(signatureFile, minisign::MaxSignatureFileSize);
            const std::string listUrl = BaseUrl + ListArchiveName;
            if (!DownloadFile(listUrl, listArchive, ListArchiveLimit))
                throw minisign::SignatureError(listUrl + " cannot be fetched again");
            if (!DownloadFile(signatureUrl, signatureFile, minisign::MaxSignatureFileSize))
                throw minisign::SignatureError(signatureUrl + " cannot be fetched again");
            try {
                signature = minisign::VerifyFile(key, signatureFile, listArchive);
            } catch (const minisign::ContentMismatch&) {
                // The same bytes twice are no publish under way: they just do not belong together.
                if (minisign::ReadWholeFile(listArchive, ListArchiveLimit) +
                        minisign::ReadWholeFile(signatureFile, minisign::MaxSignatureFileSize) ==
                    firstPair)
                    throw;
                throw minisign::SignatureError("the update list changed while it was fetched (" + listUrl + ")");
            }
        }
        signatureHeld_ = true;
        SignedRev = CheckComment(signature, UnixNow(), Channel, &refusalKind_).Rev;
    } catch (const std::exception& error) {
        ListRefused = Refused + std::string(error.what());
        Log.Signature(std::string("refused: ") + error.what());
        return false;
    }
    Log.Signature("good, for rev:" + std::to_string(SignedRev));
    removeList.Release();
    return true;
}

bool GFilesThread::AcceptSignedList(const std::string& listName) {
    if (ListPublicKey.empty())
        return true;
    const int64_t listRev = StrToInt(TListFile(listName).ReadValue("settings", "Rev"));
    if (listRev != SignedRev) {
        ListRefused = std::string(Refused) + "it vouches for rev:" + std::to_string(SignedRev) + ", the list is revision " +
                      std::to_string(listRev);
        return false;
    }
    const std::string statePath = GameDir + AcceptedRevisionFile;
    std::optional<int64_t> accepted;
    try {
        accepted = ReadAcceptedRevision(statePath);
    } catch (const std::exception& error) {
        // Without the record nobody can tell an older list from a newer one; remove the file
        // to take whatever signed list comes next.
        refusalKind_ = FailureKind::StateDamaged;
        ListRefused = std::string("no signed list is taken while ") + error.what();
        return false;
    }
    if (accepted && listRev < *accepted) {
        refusalKind_ = FailureKind::ListOlder;
        ListRefused = "the update list is revision " + std::to_string(listRev) + ", older than revision " +
                      std::to_string(*accepted) + " accepted before (" + statePath + ")";
        return false;
    }
    if (!accepted || *accepted < listRev)
        WriteAcceptedRevision(statePath, listRev);
    return true;
}

int64_t GFilesThread::SignedRevisionOf(const std::string& listArchive, const std::string& signatureUrl) {
    const std::string signatureFile = listArchive + ".minisig";
    ScopedRemove removeSignature;
    removeSignature.Arm(signatureFile);
    const minisign::PublicKey key = minisign::ParsePublicKey(ListPublicKey);
    if (!FetchWhole(Http(), signatureUrl, signatureFile, nullptr, minisign::MaxSignatureFileSize))
        throw minisign::SignatureError(signatureUrl + " cannot be fetched");
    return CheckComment(minisign::VerifyFile(key, signatureFile, listArchive), UnixNow(), Channel).Rev;
}
