/*
 * Reads the expiry from the trusted comment of OUTPUT's list signature, and after a publish
 * reports it. ServedExpiry is called once before Publish and again inside ReportExpiry, so the two
 * values are the expiry before and after.
 */
#include "tools/publish/sign/ExpiryReport.h"

#include <exception>
#include <filesystem>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "platform/Files.h"

namespace publish {

std::optional<int64_t> ServedExpiry(const std::string& output) {
    const std::string signature = (std::filesystem::path(output) / "files.lst.bz2.minisig").string();
    // No signature file means an unsigned list, so there is no expiry.
    if (!platform::FileExists(signature))
        return std::nullopt;
    try {
        return minisign::ParseListComment(
                   minisign::ParseSignature(minisign::ReadWholeFile(signature, minisign::MaxSignatureFileSize))
                       .TrustedComment)
            .Expires;
    } catch (const std::exception&) {
        return std::nullopt;  // launchers refuse it anyway; the publish replaces it
    }
}

void ReportExpiry(const std::string& output, const std::optional<int64_t>& expiryBefore, std::FILE* out, std::FILE* err) {
    const std::optional<int64_t> expiry = ServedExpiry(output);
    // An expiry now is printed whether or not there was one before. The warning appears only when
    // one existed before and none exists now.
    if (expiry) {
        std::fprintf(out, "torvane-publish: files.lst.bz2 expires %s: publish again before then\n",
                     minisign::UtcText(*expiry).c_str());
    } else if (expiryBefore) {
        // stdout is flushed before the warning on stderr so the two keep their order.
        std::fflush(out);
        std::fprintf(err, "torvane-publish: warning: the list had an expiry (%s) and the new one never expires: "
                          "publish with --sign KEY --expires-after DURATION to keep one\n",
                     minisign::UtcText(*expiryBefore).c_str());
    }
}

}  // namespace publish
