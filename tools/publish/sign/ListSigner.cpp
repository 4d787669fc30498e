#include "tools/publish/sign/ListSigner.h"

#include <ctime>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "platform/Files.h"
#include "platform/ScopedRemove.h"
#include "tools/publish/site/ArchiveWriter.h"

namespace publish {

namespace {

const char SignatureSuffix[] = ".minisig";
// The new list waits under this name while its signature is made.
const char SigningSuffix[] = ".signing";

}  // namespace

int64_t ListSigner::SystemUnixTime() { return static_cast<int64_t>(std::time(nullptr)); }

void ListSigner::ForChannel(const std::string& channel) {
    const std::string problem = minisign::ChannelProblem(channel);
    if (!problem.empty())
        throw minisign::SignatureError(problem);
    channel_ = channel;
}

std::string ListSigner::TrustedComment(int32_t rev) const {
    const int64_t now = unixNow_();
    return minisign::FormatListComment(
        now, rev, expiresAfter_ ? std::optional<int64_t>(now + *expiresAfter_) : std::nullopt, channel_);
}

void ListSigner::PutSignature(const std::string& listArchive, const std::string& signedFile, int32_t rev) const {
    const std::string signature =
        SignContent(key_, minisign::ReadWholeFile(signedFile, SIZE_MAX), TrustedComment(rev));
    WriteFileAtomically(listArchive + SignatureSuffix, signature);
}

void ListSigner::WriteSignedList(const std::string& text, const std::string& listArchive, int32_t rev) const {
    const std::string pending = listArchive + SigningSuffix;
    ScopedRemove removePending;
    removePending.Arm(pending);
    CompressText(text, pending);
    PutSignature(listArchive, pending, rev);
    platform::ReplaceFile(pending, listArchive);
    removePending.Release();
}

bool ListSigner::SignListInPlace(const std::string& listArchive, int32_t rev) const {
    if (!expiresAfter_) {
        try {
            const minisign::Signature signature =
                minisign::VerifyFile(key_.Public(), listArchive + SignatureSuffix, listArchive);
            const minisign::ListComment comment = minisign::ParseListComment(signature.TrustedComment);
            // A comment naming no channel counts as "live", but one signed with --channel live
            // says so in words: the text the next signature would write decides.
            const bool sameChannel = channel_ ? signature.TrustedComment.find("channel:" + *channel_) != std::string::npos &&
                                                    comment.Channel == *channel_
                                              : signature.TrustedComment.find("channel:") == std::string::npos;
            if (comment.File == "files.lst.bz2" && comment.Rev == rev && !comment.Expires && sameChannel)
                return false;
        } catch (const std::exception&) {
            // Missing, another key's, stale or with a comment launchers refuse: sign again.
        }
    }
    PutSignature(listArchive, listArchive, rev);
    return true;
}

}  // namespace publish
