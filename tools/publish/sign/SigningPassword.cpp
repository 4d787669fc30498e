/*
 * Returns TORVANE_SIGN_PASSWORD whenever it is set, even if empty; otherwise prompts through
 * ReadSecretLine and throws, naming the key, when no line can be read.
 */
#include "tools/publish/sign/SigningPassword.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/SecretInput.h"

namespace publish {

std::string SigningPassword(const std::string& keyPath) {
    if (const char* fromEnvironment = std::getenv("TORVANE_SIGN_PASSWORD"))
        return fromEnvironment;
    const std::optional<std::string> typed = platform::ReadSecretLine("Password for " + keyPath + ": ");
    if (!typed)
        throw std::runtime_error(keyPath + " is password-protected: set TORVANE_SIGN_PASSWORD or run on a terminal");
    return *typed;
}

}  // namespace publish
