/*
 * Reads and writes minisign secret key files and makes minisign signatures with libgcrypt's
 * Ed25519. ReadSecretKey decodes the base64 key line and checks its algorithm tags. For a
 * password-protected key it derives an scrypt keystream from the password and XORs it over the key
 * id, secret key and checksum, then checks the BLAKE2b-256 checksum. SecretKey holds the seed and
 * the public half, and SignContent signs a BLAKE2b-512 prehash, then that signature plus the
 * trusted comment, and verifies the result before returning it. Buffers that held secret bytes are
 * overwritten with Wipe.
 */
#include "tools/publish/sign/Signer.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "data/Base64.h"
#include "data/Crypto.h"
#include "data/GcryptSexp.h"

namespace publish {

namespace {

constexpr size_t SaltSize = 32;
// The encrypted part is the key id, then the 64-byte secret key (seed followed by public key),
// then a 32-byte checksum, all XORed with the keystream when protected.
constexpr size_t KeynumSize = minisign::KeyIdSize + 64 + 32;  // key id, secret key, checksum
// File layout as the offsets below read it: "Ed", a 2-byte kdf tag, "B2", the salt, 8-byte
// opslimit, 8-byte memlimit, then the keynum block.
constexpr size_t SecretKeyFileBytes = 2 + 2 + 2 + SaltSize + 8 + 8 + KeynumSize;
// minisign's own keys use 2^20 (1 GiB); more is no key it made.
constexpr uint32_t MaxScryptLog2 = 20;

// Reads 8 bytes from `at`, least significant first, walking i from 7 down to 0; bytes 01 00 00 00
// 00 00 00 00 give 1.
uint64_t LittleEndian64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// libsodium's choice of scrypt's N (as log2) and p from a key's opslimit and memlimit; r is 8.
void ScryptParameters(uint64_t opslimit, uint64_t memlimit, uint32_t& log2N, uint32_t& p) {
    const uint64_t r = 8;
    // opslimit is floored at 32768 before either branch.
    if (opslimit < 32768)
        opslimit = 32768;
    uint64_t maxN;
    if (opslimit < memlimit / 32) {
        p = 1;
        maxN = opslimit / (r * 4);
    } else {
        maxN = memlimit / (r * 128);
    }
    // Picks the smallest log2N whose 2^log2N exceeds maxN/2. Example: opslimit 2^25, memlimit 2^30
    // takes the else branch, so maxN = 2^30/1024 = 2^20 and log2N = 20; then maxrp = (2^25/4)/2^20
    // = 8 and p = 8/8 = 1.
    for (log2N = 1; log2N < 63; ++log2N)
        if ((uint64_t{1} << log2N) > maxN / 2)
            break;
    // Only in the memory-bound case is p derived from what opslimit leaves; it can come out 0,
    // which ReadSecretKey refuses.
    if (!(opslimit < memlimit / 32)) {
        uint64_t maxrp = (opslimit / 4) / (uint64_t{1} << log2N);
        if (maxrp > 0x3fffffff)
            maxrp = 0x3fffffff;
        p = static_cast<uint32_t>(maxrp / r);
    }
}

// Writes go through a volatile pointer, so the compiler must keep the stores even though the
// string is not read again.
void Wipe(std::string& bytes) {
    volatile char* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

}  // namespace

SecretKey::SecretKey(std::string keyId, std::string seed, std::string publicKey)
    : keyId_(std::move(keyId)), seed_(std::move(seed)), publicKey_(std::move(publicKey)) {}

SecretKey::~SecretKey() { Wipe(seed_); }

// q is the 32-byte public key and d the 32-byte seed; the result is r followed by s, each 32
// bytes, as minisign stores an Ed25519 signature.
std::string SecretKey::Sign(std::string_view message) const {
    crypto::InitGcrypt();
    crypto::Sexp key, data, signature;
    if (gcry_sexp_build(key.Out(), nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                        publicKey_.data(), 32, seed_.data()) ||
        crypto::BuildEddsaData(data, message))
        throw std::runtime_error("libgcrypt cannot take the secret key");
    if (const gcry_error_t error = gcry_pk_sign(signature.Out(), data.Get(), key.Get()))
        throw std::runtime_error(std::string("libgcrypt cannot sign: ") + gcry_strerror(error));
    const std::string r = signature.Find("r"), s = signature.Find("s");
    if (r.size() != 32 || s.size() != 32)
        throw std::runtime_error("libgcrypt returned a signature of an unexpected size");
    return r + s;
}

SecretKey ReadSecretKey(const std::string& path, const std::function<std::string()>& password) {
    auto fail = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
    const std::string text = minisign::ReadWholeFile(path, 4096);
    const size_t end = text.find('\n');
    // The first line must be an untrusted comment; everything after its newline is taken as the
    // key line.
    if (text.compare(0, 19, "untrusted comment: ") != 0 || end == std::string::npos)
        throw fail("not a minisign secret key file (no untrusted comment line)");
    std::string line = text.substr(end + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::optional<std::string> decoded = DecodeBase64(line);
    if (!decoded || decoded->size() != SecretKeyFileBytes)
        throw fail("not a minisign secret key file (its key line is not " + std::to_string(SecretKeyFileBytes) +
                   " bytes of base64)");
    std::string bytes = std::move(*decoded);
    // "Ed" at offset 0 and "B2" at offset 4 frame the 2-byte kdf tag read next.
    if (bytes.compare(0, 2, "Ed") != 0 || bytes.compare(4, 2, "B2") != 0)
        throw fail("not an Ed25519 minisign secret key");
    const std::string kdf = bytes.substr(2, 2);
    const size_t keynumAt = 6 + SaltSize + 16;
    std::string keynum = bytes.substr(keynumAt, KeynumSize);
    const bool encrypted = kdf == "Sc";
    if (encrypted) {
        uint32_t log2N = 0, p = 0;
        ScryptParameters(LittleEndian64(bytes, 6 + SaltSize), LittleEndian64(bytes, 6 + SaltSize + 8), log2N, p);
        // Checked before the password is asked for, so a file demanding more than 2^20 for N, or
        // giving p of 0, never reaches scrypt; this also keeps 1 << log2N within an int.
        if (log2N > MaxScryptLog2 || p == 0)
            throw fail("the key's password derivation asks for more than minisign ever does");
        std::string secret = password();
        std::string stream(KeynumSize, '\0');
        crypto::InitGcrypt();
        // For scrypt, libgcrypt takes N as the subalgorithm argument and p as the iteration count.
        const gcry_error_t error =
            gcry_kdf_derive(secret.data(), secret.size(), GCRY_KDF_SCRYPT, 1 << log2N, bytes.data() + 6, SaltSize, p,
                            stream.size(), stream.data());
        Wipe(secret);
        if (error)
            throw fail(std::string("scrypt failed: ") + gcry_strerror(error));
        for (size_t i = 0; i < KeynumSize; ++i)
            keynum[i] = static_cast<char>(keynum[i] ^ stream[i]);
        Wipe(stream);
    } else if (kdf != std::string(2, '\0')) {
        throw fail("the key is protected in a way minisign does not use");
    }
    Wipe(bytes);
    const std::string keyId = keynum.substr(0, minisign::KeyIdSize);
    std::string secretKey = keynum.substr(minisign::KeyIdSize, 64);
    const std::string checksum = keynum.substr(minisign::KeyIdSize + 64);
    Wipe(keynum);
    // `minisign -G -W` leaves the checksum of an unencrypted key empty.
    if (encrypted || checksum != std::string(32, '\0')) {
        if (crypto::Blake2b256("Ed" + keyId + secretKey) != checksum) {
            Wipe(secretKey);
            throw fail(encrypted ? "wrong password" : "the key is damaged (its checksum does not match)");
        }
    }
    // The 64-byte secret key splits into the 32-byte seed and the 32-byte public key.
    SecretKey key(keyId, secretKey.substr(0, 32), secretKey.substr(32));
    Wipe(secretKey);
    return key;
}

// The kdf tag, salt and both limits are written as zeros; unlike the -W file it writes a real
// checksum, which ReadSecretKey then verifies.
std::string FormatUnencryptedSecretKey(const std::string& keyId, const std::string& seed, const std::string& publicKey) {
    std::string secretKey = seed + publicKey;
    std::string bytes = "Ed" + std::string(2, '\0') + "B2" + std::string(SaltSize + 16, '\0') + keyId + secretKey +
                        crypto::Blake2b256("Ed" + keyId + secretKey);
    std::string text = "untrusted comment: minisign secret key, not password-protected\n" + EncodeBase64(bytes) + "\n";
    Wipe(secretKey);
    Wipe(bytes);
    return text;
}

std::string SignContent(const SecretKey& key, std::string_view content, const std::string& trustedComment) {
    minisign::Signature signature;
    signature.Prehashed = true;
    signature.KeyId = key.Public().KeyId;
    signature.Bytes = key.Sign(crypto::Blake2b512(content));
    signature.TrustedComment = trustedComment;
    // The global signature covers the signature bytes and the trusted comment together, so the
    // comment cannot be swapped without breaking it.
    signature.GlobalSignature = key.Sign(signature.Bytes + trustedComment);
    // A key whose halves do not belong together would publish a list no launcher takes.
    minisign::Verify(key.Public(), signature, content);
    return minisign::FormatSignature(signature, "signature from torvane-publish secret key");
}

}  // namespace publish
