/*
 * Parses, checks and writes minisign public keys and signature files. Text is split into lines,
 * and each base64 line is decoded to an exact size. The two-letter algorithm tag, the key id and
 * the key or signature bytes are then cut out of the decoded bytes. Verify checks the key id, then
 * the signature of the content (over its BLAKE2b-512 digest when prehashed), then the global
 * signature over the signature bytes and the trusted comment. ReadWholeFile reads files whole,
 * under a size cap.
 */
#include "data/Minisign.h"

#include <vector>

#include "data/Base64.h"
#include "data/Crypto.h"
#include "platform/File.h"
#include "platform/Files.h"
#include "platform/ReadWholeFile.h"

namespace minisign {

namespace {

const char UntrustedPrefix[] = "untrusted comment: ";
const char TrustedPrefix[] = "trusted comment: ";
constexpr size_t MaxUntrustedLine = 1024;
constexpr size_t MaxTrustedComment = 8192;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Lines ended by LF (or CR LF); a last line without its end is taken as well.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line end adds no empty line, because the loop stops once text is empty; "a\n\nb\n"
    // gives "a", "" and "b".
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string Decode(std::string_view line, size_t size, const char* what) {
    // A line that decodes to the wrong length, such as a truncated key, is refused with both sizes
    // named.
    const auto bytes = DecodeBase64(line);
    if (!bytes)
        throw SignatureError(std::string(what) + " is not base64");
    if (bytes->size() != size)
        throw SignatureError(std::string(what) + " holds " + std::to_string(bytes->size()) + " bytes, not " +
                             std::to_string(size));
    return *bytes;
}

void CheckUntrustedComment(std::string_view line, const char* file) {
    if (!StartsWith(line, UntrustedPrefix))
        throw SignatureError(std::string(file) + " does not start with \"untrusted comment: \"");
    if (line.size() > MaxUntrustedLine)
        throw SignatureError(std::string(file) + ": the untrusted comment is too long");
}

bool SingleLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

PublicKey ParsePublicKey(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    std::string_view line;
    // A single line that is not an untrusted comment is taken as the bare key line; anything else
    // must be exactly the comment and the key.
    if (lines.size() == 1 && !StartsWith(lines[0], UntrustedPrefix)) {
        line = lines[0];
    } else {
        if (lines.size() != 2)
            throw SignatureError("a public key file has two lines: the untrusted comment and the key");
        CheckUntrustedComment(lines[0], "the public key file");
        line = lines[1];
    }
    const std::string bytes = Decode(line, 2 + KeyIdSize + PublicKeySize, "the public key");
    if (bytes.compare(0, 2, "Ed") != 0)
        throw SignatureError("the public key is not an Ed25519 minisign key");
    return PublicKey{bytes.substr(2, KeyIdSize), bytes.substr(2 + KeyIdSize)};
}

PublicKey ReadPublicKey(const std::string& lineOrPath) {
    // An argument that starts with RW and decodes as base64 is taken as the key itself; anything
    // else is treated as a path.
    if (StartsWith(lineOrPath, "RW") && DecodeBase64(lineOrPath))
        return ParsePublicKey(lineOrPath);
    // Opening a folder to read it fails differently on every system, or not at all.
    if (platform::DirectoryExists(lineOrPath))
        throw SignatureError(lineOrPath + " is a folder, not a public key file");
    try {
        // The read is capped at the longest untrusted comment plus 128 bytes, and ReadWholeFile
        // refuses a larger file before reading any of it.
        return ParsePublicKey(ReadWholeFile(lineOrPath, MaxUntrustedLine + 128));
    } catch (const SignatureError& error) {
        // The error is rethrown with the path in front, so the message names the file that failed.
        throw SignatureError(lineOrPath + ": " + error.what());
    }
}

Signature ParseSignature(std::string_view text) {
    if (text.size() > MaxSignatureFileSize)
        throw SignatureError("larger than a signature file can be");
    const std::vector<std::string_view> lines = Lines(text);
    // The file must be exactly four lines: untrusted comment, signature line, trusted comment and
    // global signature. A fifth line, even an empty one from a doubled line end, is refused.
    if (lines.size() < 4)
        throw SignatureError("a signature file has four lines, this one " + std::to_string(lines.size()));
    if (lines.size() > 4)
        throw SignatureError("text after the global signature");
    CheckUntrustedComment(lines[0], "the signature file");
    const std::string line = Decode(lines[1], 2 + KeyIdSize + SignatureSize, "the signature line");
    Signature signature;
    // ED marks a signature over the content's BLAKE2b-512 digest, and Ed marks one over the
    // content itself.
    if (line.compare(0, 2, "ED") == 0)
        signature.Prehashed = true;
    else if (line.compare(0, 2, "Ed") == 0)
        signature.Prehashed = false;
    else
        throw SignatureError("the signature is not an Ed25519 minisign signature");
    signature.KeyId = line.substr(2, KeyIdSize);
    signature.Bytes = line.substr(2 + KeyIdSize);
    if (!StartsWith(lines[2], TrustedPrefix))
        throw SignatureError("the third line does not start with \"trusted comment: \"");
    // sizeof counts the array's terminating zero, hence the - 1.
    signature.TrustedComment = std::string(lines[2].substr(sizeof TrustedPrefix - 1));
    if (signature.TrustedComment.size() > MaxTrustedComment)
        throw SignatureError("the trusted comment is too long");
    signature.GlobalSignature = Decode(lines[3], SignatureSize, "the global signature");
    return signature;
}

void Verify(const PublicKey& key, const Signature& signature, std::string_view content) {
    if (signature.KeyId != key.KeyId)
        throw SignatureError("signed with another key (key id " + KeyIdText(signature.KeyId) + ", expected " +
                             KeyIdText(key.KeyId) + ")");
    // The digest is taken only for prehashed signatures; otherwise the content is checked as it
    // is.
    const std::string digest = signature.Prehashed ? crypto::Blake2b512(content) : std::string();
    if (!crypto::Ed25519Verify(key.Key, signature.Prehashed ? std::string_view(digest) : content, signature.Bytes))
        throw ContentMismatch("the signature does not match the file");
    // The global signature covers the signature bytes followed by the trusted comment, so the
    // comment cannot be edited or moved onto another signature.
    if (!crypto::Ed25519Verify(key.Key, signature.Bytes + signature.TrustedComment, signature.GlobalSignature))
        throw SignatureError("the trusted comment's signature does not verify");
}

Signature VerifyFile(const PublicKey& key, const std::string& signatureFile, const std::string& file) {
    try {
        Signature signature = ParseSignature(ReadWholeFile(signatureFile, MaxSignatureFileSize));
        Verify(key, signature, ReadWholeFile(file, SIZE_MAX));
        return signature;
    } catch (const ContentMismatch& error) {
        throw ContentMismatch(signatureFile + ": " + error.what());
    } catch (const SignatureError& error) {
        throw SignatureError(signatureFile + ": " + error.what());
    }
}

std::string KeyIdText(std::string_view keyId) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string text;
    // Bytes are written from last to first, two upper-case hex digits each; key id bytes 01 02
    // give "0201".
    for (size_t i = keyId.size(); i-- > 0;) {
        const auto byte = static_cast<unsigned char>(keyId[i]);
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text;
}

std::string FormatPublicKey(const PublicKey& key) { return EncodeBase64("Ed" + key.KeyId + key.Key); }

std::string FormatPublicKeyFile(const PublicKey& key) {
    return std::string(UntrustedPrefix) + "minisign public key " + KeyIdText(key.KeyId) + "\n" + FormatPublicKey(key) +
           "\n";
}

std::string FormatSignature(const Signature& signature, const std::string& untrustedComment) {
    // A line break in a comment would add lines, and ParseSignature refuses a file of more than
    // four lines.
    if (!SingleLine(untrustedComment) || !SingleLine(signature.TrustedComment))
        throw SignatureError("a comment of a signature file must be one line");
    return std::string(UntrustedPrefix) + untrustedComment + "\n" +
           EncodeBase64((signature.Prehashed ? "ED" : "Ed") + signature.KeyId + signature.Bytes) + "\n" +
           TrustedPrefix + signature.TrustedComment + "\n" + EncodeBase64(signature.GlobalSignature) + "\n";
}

std::string ReadWholeFile(const std::string& path, size_t maxSize) {
    platform::File file(path, platform::File::Mode::ReadDenyWrite);
    // The size is checked on the open file before anything is read, so an oversized file costs no
    // memory.
    if (file.Size() > maxSize)
        throw SignatureError(path + " is larger than it can be (" + std::to_string(file.Size()) + " bytes)");
    return platform::ReadRest(file);
}

}  // namespace minisign
