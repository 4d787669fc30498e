#pragma once
// Authenticode signatures of the launcher: configure-launcher rewrites the program, which breaks
// any signature it carried, so it signs the written copy again (with osslsigncode), and verify
// says whose signature the launcher a site serves carries.
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/CommandLine.h"

namespace publish {

// Signing failed; the message names the program and quotes osslsigncode.
class CodeSignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The certificate and key to sign with: a PEM certificate (chain) and its PEM key, or one
// PKCS#12 file; the password, when the key has one, only ever in a file.
struct CodeSignOptions {
    std::string Certificate;
    std::string Key;
    std::string Pkcs12;
    std::string PasswordFile;

    bool Wanted() const { return !Certificate.empty() || !Pkcs12.empty(); }
};

// The options configure-launcher adds for signing.
std::vector<tools::OptionSpec> CodeSignOptionSpecs();
// Reads them from parsed; UsageError for an incomplete or contradictory set.
CodeSignOptions ReadCodeSignOptions(const tools::ParsedArgs& parsed);

// Whether the program (a PE image) carries an Authenticode signature: its certificate table
// is not empty. False for anything that is no PE image.
bool CarriesCodeSignature(const std::string& program);

// The argument vector of `osslsigncode sign` that signs in into out (SHA-256).
std::vector<std::string> SignArguments(const CodeSignOptions& options, const std::string& in, const std::string& out);

// Signs the program at in into a new file at out. CodeSignError naming program (the name the
// user knows the program by) with osslsigncode's own message when it fails or is missing.
void SignProgram(const CodeSignOptions& options, const std::string& in, const std::string& out,
                 const std::string& program);

// What `osslsigncode verify` printed and its exit code, said for people: "launcher signed by
// CN=..." with whether the chain is trusted here, "launcher not code-signed", or that the
// signature does not match the program's bytes.
std::string DescribeVerifyOutput(const std::string& output, int exitCode);

class SiteReader;

// The code-signing line of verify for the "self" launcher of the site (read through the
// reader verify uses, so over its connections): DescribeVerifyOutput of the unpacked program,
// or that it cannot be checked without osslsigncode. "" when the list names no launcher, or
// when the list or the launcher's archive cannot be read (verify reports those itself).
std::string SelfLauncherCodeSigning(const SiteReader& site);

}  // namespace publish
