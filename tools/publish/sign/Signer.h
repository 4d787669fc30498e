#pragma once
// The operator's minisign secret key and what it signs: the update list's ".minisig".
#include <functional>
#include <string>
#include <string_view>

#include "data/Minisign.h"

namespace publish {

// A decrypted minisign secret key; its bytes are wiped when it goes away.
class SecretKey {
public:
    SecretKey(std::string keyId, std::string seed, std::string publicKey);
    ~SecretKey();
    SecretKey(SecretKey&&) = default;
    SecretKey& operator=(SecretKey&&) = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    minisign::PublicKey Public() const { return {keyId_, publicKey_}; }
    // Ed25519 signature of message (64 bytes).
    std::string Sign(std::string_view message) const;

private:
    std::string keyId_;      // 8 bytes
    std::string seed_;       // 32 bytes: Ed25519's private half
    std::string publicKey_;  // 32 bytes
};

// Reads a secret key file as `minisign -G` writes it: unencrypted (-W) or protected by a
// password, which password() gives (asked only for a protected key). std::runtime_error
// naming the file for a damaged key or a wrong password.
SecretKey ReadSecretKey(const std::string& path, const std::function<std::string()>& password);

// The text of a secret key file that is not password-protected, as `minisign -G -W` writes it.
std::string FormatUnencryptedSecretKey(const std::string& keyId, const std::string& seed, const std::string& publicKey);

// A ".minisig" for content as minisign signs by default (BLAKE2b-512 prehashed), checked with
// the key's public half before it is returned.
std::string SignContent(const SecretKey& key, std::string_view content, const std::string& trustedComment);

}  // namespace publish
