#pragma once
// `torvane-publish keygen PUB SEC`: a new minisign key pair for signing update lists.
#include <string>
#include <vector>

namespace publish {

// Writes the public key file (readable by all) and the secret key file (owner only, not
// password-protected, as `minisign -G -W` makes it). Refuses to replace either file.
// Returns the public key's base64 line.
std::string GenerateKeyPair(const std::string& publicKeyPath, const std::string& secretKeyPath);
// The subcommand: its arguments after "keygen"; the exit code.
int RunKeygen(const std::vector<std::string>& args);

}  // namespace publish
