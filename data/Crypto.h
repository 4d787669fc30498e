#pragma once
// What signatures need from libgcrypt: BLAKE2b digests and the Ed25519 check.
#include <string>
#include <string_view>

namespace crypto {

// Starts libgcrypt once for the whole program; std::runtime_error when the library is too old.
// Every routine here calls it; other users of libgcrypt must call it first.
void InitGcrypt();

std::string Blake2b512(std::string_view bytes);  // 64 bytes
std::string Blake2b256(std::string_view bytes);  // 32 bytes

// true when signature (64 bytes, R then S) is publicKey's (32 bytes) Ed25519 signature of
// message; false for any other input, sizes included.
bool Ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace crypto
