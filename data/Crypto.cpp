/*
 * Wraps the libgcrypt calls that signatures need: a one-time library start, BLAKE2b hashing of a
 * whole buffer and an Ed25519 check built from S-expressions. Each routine here calls InitGcrypt
 * before it touches the library.
 */
#include "data/Crypto.h"

#include <climits>
#include <stdexcept>

#include "data/GcryptSexp.h"

namespace crypto {

void InitGcrypt() {
    // A function-local static: the first caller initialises, any other waits for it.
    static const bool ready = [] {
        // If this throws, the static stays uninitialised, so the next caller runs the whole start
        // again.
        if (!gcry_check_version(GCRYPT_VERSION))
            throw std::runtime_error(std::string("libgcrypt is older than ") + GCRYPT_VERSION);
        // Secret keys live only for a publish; locked memory would need privileges for nothing.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

namespace {

std::string Digest(int algorithm, std::string_view bytes) {
    InitGcrypt();
    // The buffer is sized by the algorithm's digest length: 64 bytes for BLAKE2b-512, 32 for
    // BLAKE2b-256.
    std::string digest(gcry_md_get_algo_dlen(algorithm), '\0');
    gcry_md_hash_buffer(algorithm, digest.data(), bytes.data(), bytes.size());
    return digest;
}

}  // namespace

std::string Blake2b512(std::string_view bytes) { return Digest(GCRY_MD_BLAKE2B_512, bytes); }
std::string Blake2b256(std::string_view bytes) { return Digest(GCRY_MD_BLAKE2B_256, bytes); }

bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // The message length must fit the int that BuildEddsaData passes to gcry_sexp_build.
    if (publicKey.size() != 32 || signature.size() != 64 || message.size() > INT_MAX)
        return false;
    InitGcrypt();
    Sexp key, sig, data;
    // A failed build makes the check return false rather than throw; the signature's first 32
    // bytes go in as r and its last 32 as s.
    if (gcry_sexp_build(key.Out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        publicKey.data()) ||
        gcry_sexp_build(sig.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) ||
        BuildEddsaData(data, message))
        return false;
    return gcry_pk_verify(sig.Get(), data.Get(), key.Get()) == 0;
}

}  // namespace crypto
