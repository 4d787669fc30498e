/*
 * Makes a minisign key pair with libgcrypt. It generates an Ed25519 key and takes its seed "d" and
 * public point "q", brings both to 32 bytes and adds a random key id. It proves the pair by
 * signing and verifying a test text before writing any file. The secret key is written before the
 * public key, and it is removed again if the public key cannot be written. RunKeygen is the
 * command line around GenerateKeyPair: 0 when the pair is written, 1 when it fails, 2 for bad
 * usage.
 */
#include "tools/publish/sign/Keygen.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "data/Crypto.h"
#include "data/GcryptSexp.h"
#include "data/Minisign.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "tools/publish/sign/Signer.h"

namespace publish {

std::string GenerateKeyPair(const std::string& publicKeyPath, const std::string& secretKeyPath) {
    crypto::InitGcrypt();
    crypto::Sexp parameters, pair;
    if (gcry_sexp_build(parameters.Out(), nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))"))
        throw std::runtime_error("libgcrypt cannot describe an Ed25519 key");
    if (const gcry_error_t error = gcry_pk_genkey(pair.Out(), parameters.Get()))
        throw std::runtime_error(std::string("libgcrypt cannot make a key: ") + gcry_strerror(error));
    const crypto::Sexp privateKey(gcry_sexp_find_token(pair.Get(), "private-key", 0));
    std::string seed = privateKey.Find("d");
    std::string publicKey = privateKey.Find("q");
    // A point may come with its 0x40 "compact" prefix.
    if (publicKey.size() == 33 && publicKey[0] == 0x40)
        publicKey.erase(0, 1);
    // An MPI loses its leading zero bytes; the seed is 32 bytes all the same.
    if (!seed.empty() && seed.size() < 32)
        seed.insert(0, 32 - seed.size(), '\0');
    // Both halves must be exactly 32 bytes after the adjustments above; any other size stops
    // before a file is written.
    if (seed.size() != 32 || publicKey.size() != 32)
        throw std::runtime_error("libgcrypt made a key of an unexpected size");
    std::string keyId(minisign::KeyIdSize, '\0');
    // The key id is random and not derived from the key. It only lets a signature name the key
    // that made it.
    gcry_randomize(keyId.data(), keyId.size(), GCRY_STRONG_RANDOM);

    const SecretKey key(keyId, seed, publicKey);
    // Never hand out a pair whose halves do not belong together.
    minisign::Verify(key.Public(), minisign::ParseSignature(SignContent(key, "check", "check")), "check");
    // The seed is wiped as soon as the secret key text holds it. From here on, only secretText
    // carries the secret.
    std::string secretText = FormatUnencryptedSecretKey(keyId, seed, publicKey);
    std::fill(seed.begin(), seed.end(), '\0');

    // Neither file is written when either exists.
    if (platform::FileExists(publicKeyPath) || platform::FileExists(secretKeyPath))
        throw std::runtime_error("will not replace an existing key: " +
                                 (platform::FileExists(publicKeyPath) ? publicKeyPath : secretKeyPath));
    try {
        // Written first and as a new file. The true flag against the public key's false is the
        // only difference in how the two files are written.
        platform::WriteNewFile(secretKeyPath, secretText, true);
    } catch (...) {
        // The secret text is wiped on failure as well as on success, before the exception goes on.
        std::fill(secretText.begin(), secretText.end(), '\0');
        throw;
    }
    std::fill(secretText.begin(), secretText.end(), '\0');
    try {
        platform::WriteNewFile(publicKeyPath, minisign::FormatPublicKeyFile(key.Public()), false);
    } catch (...) {
        // Half a pair is no use to anybody.
        platform::RemoveFile(secretKeyPath);
        throw;
    }
    // The formatted public key line, which RunKeygen prints and puts into the suggested
    // configure-launcher command.
    return minisign::FormatPublicKey(key.Public());
}

int RunKeygen(const std::vector<std::string>& args) {
    // --help counts only as the sole argument.
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs("Usage: torvane-publish keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
                   "\n"
                   "Writes a new minisign key pair for signing the update list: the public key file\n"
                   "(readable by all; it goes into the launcher with configure-launcher --public-key)\n"
                   "and the secret key file (readable by its owner only, not password-protected; keep\n"
                   "it off the web server). Neither file may exist yet. `minisign -G` makes keys that\n"
                   "work as well.\n"
                   "Exit codes: 0 written, 1 failed (a file exists already), 2 bad usage.\n",
                   stdout);
        return 0;
    }
    // Names starting with '-' are refused, so a mistyped option is not written as a key file.
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-' || args[1][0] == '-') {
        std::fprintf(stderr, "torvane-publish: keygen needs PUBLIC_KEY_FILE and SECRET_KEY_FILE\n"
                             "Try 'torvane-publish keygen --help'.\n");
        return 2;
    }
    try {
        const std::string line = GenerateKeyPair(args[0], args[1]);
        // The operator has the released launcher, not a compiler: configuring it is the next step.
        std::printf("torvane-publish: public key %s (in %s)\n"
                    "torvane-publish: secret key in %s, not password-protected: keep it off the server\n"
                    "Put the public key into the launcher (a build from source takes -DTORVANE_LIST_PUBLIC_KEY=%s):\n"
                    "  torvane-publish configure-launcher --host HOST --public-key %s torvane.exe OUT.exe\n",
                    line.c_str(), args[0].c_str(), args[1].c_str(), line.c_str(), args[0].c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torvane-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace publish
