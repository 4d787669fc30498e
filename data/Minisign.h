#pragma once
// minisign's public key and signature files, parsed strictly: every line, prefix and length is
// checked, and a signature is taken only when both the file's and the trusted comment's
// Ed25519 signatures verify with the expected key.
#include <stdexcept>
#include <string>
#include <string_view>

namespace minisign {

// A key or signature refused; the message says which check failed.
class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The signature is good but made over other bytes than the file's: another publish's, as often
// as a tampered file.
class ContentMismatch : public SignatureError {
public:
    using SignatureError::SignatureError;
};

constexpr size_t KeyIdSize = 8;
constexpr size_t PublicKeySize = 32;
constexpr size_t SignatureSize = 64;
// Larger files are refused before they are parsed.
constexpr size_t MaxSignatureFileSize = 16 * 1024;

struct PublicKey {
    std::string KeyId;  // KeyIdSize bytes as stored
    std::string Key;    // PublicKeySize bytes of Ed25519 public key
};

struct Signature {
    bool Prehashed = true;         // "ED": signs BLAKE2b-512 of the file; "Ed" (legacy): the file
    std::string KeyId;             // KeyIdSize bytes
    std::string Bytes;             // SignatureSize bytes
    std::string TrustedComment;    // without its "trusted comment: " prefix
    std::string GlobalSignature;   // over Bytes + TrustedComment
};

// From the base64 line ("RW...") or the text of a public key file (untrusted comment line,
// base64 line).
PublicKey ParsePublicKey(std::string_view text);
// A tool's KEY argument: the base64 line itself, or the path of a public key file.
PublicKey ReadPublicKey(const std::string& lineOrPath);
// The text of a ".minisig" file.
Signature ParseSignature(std::string_view text);

// SignatureError unless signature is key's over content and over its trusted comment.
void Verify(const PublicKey& key, const Signature& signature, std::string_view content);
// The same for a file and its signature file; messages start with the signature file's name.
// Returns the signature that held, for its trusted comment.
Signature VerifyFile(const PublicKey& key, const std::string& signatureFile, const std::string& file);

// A key id as minisign prints it: 16 uppercase hex digits, last byte first.
std::string KeyIdText(std::string_view keyId);
// The base64 line of a public key, and the public key file minisign writes.
std::string FormatPublicKey(const PublicKey& key);
std::string FormatPublicKeyFile(const PublicKey& key);
// A ".minisig" file; comments must be single lines.
std::string FormatSignature(const Signature& signature, const std::string& untrustedComment);

// A whole file, refused with IoError when it cannot be read and SignatureError above maxSize.
std::string ReadWholeFile(const std::string& path, size_t maxSize);

}  // namespace minisign
