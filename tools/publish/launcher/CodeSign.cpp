/*
 * Authenticode support for the launcher. It reads the signing options, builds the osslsigncode
 * sign arguments, probes a PE header for a certificate table, and turns osslsigncode verify output
 * into one sentence. It also checks the "self" launcher of a site for verify: the list and the
 * launcher's archive are read through a SiteReader and unpacked into memory by StreamCheck, and
 * the program goes to a temporary file for osslsigncode verify. Signing and verifying run through
 * RunExternal, with arguments as a vector.
 */
#include "tools/publish/launcher/CodeSign.h"

#include <filesystem>

#include "data/ListEntry.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/Process.h"
#include "platform/ScopedRemove.h"
#include "tools/publish/external/ExternalProgram.h"
#include "tools/publish/verify/SiteReader.h"
#include "tools/publish/verify/StreamCheck.h"

namespace publish {

namespace {

const char* const Signer = "osslsigncode";

// Strips blanks, tabs and carriage returns from both ends; text that is all blank gives "".
std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return "";
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Splits on \n and trims each line; a final newline adds no empty line, but blank lines inside the
// text stay as empty strings.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// "/C=DE/O=My Server/CN=My Launcher" as people read a name: "CN=My Launcher, O=My Server, C=DE".
std::string ReadableSubject(const std::string& subject) {
    std::vector<std::string> parts;
    // Empty pieces, such as the one before a leading slash, are dropped.
    for (size_t start = 0; start < subject.size();) {
        const size_t end = std::min(subject.find('/', start), subject.size());
        if (end > start)
            parts.push_back(subject.substr(start, end - start));
        start = end + 1;
    }
    std::string readable;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        readable += (readable.empty() ? "" : ", ") + *part;
    // A subject with no pieces, such as "" or "/", comes back unchanged.
    return readable.empty() ? subject : readable;
}

void RequireFile(const std::string& path, const std::string& option) {
    if (!platform::FileExists(path))
        throw tools::UsageError("--" + option + ": " + path + " is not a file");
}

// The "self" entry of the list text: the first line of its [self] section; false when none.
bool SelfEntry(const std::string& list, ListEntry& entry) {
    bool inside = false;
    for (const std::string& line : Lines(list)) {
        // Any line opening with [ starts a section; only [self] turns inside on, and any later
        // header turns it off again.
        if (!line.empty() && line[0] == '[') {
            inside = line == "[self]";
            continue;
        }
        if (inside && !line.empty()) {
            entry = ParseListEntry(line);
            return true;
        }
    }
    return false;
}

// A temporary file holding contents, removed when the guard goes.
std::string WriteTemporary(const std::string& contents, ScopedRemove& guard) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string stem = "torvane-verify-" + std::to_string(platform::CurrentProcessId()) + "-";
    for (int attempt = 0;; ++attempt) {
        // Each name carries the process id and a counter, and names that exist are skipped:
        // torvane-verify-123-0.exe, then -1, and so on.
        const std::string path = (folder / (stem + std::to_string(attempt) + ".exe")).string();
        if (platform::KindOfEntry(path) != platform::EntryKind::Missing)
            continue;
        platform::WriteNewFile(path, contents, true);
        // The guard is armed only after the write, so it removes a file this call created.
        guard.Arm(path);
        return path;
    }
}

}  // namespace

bool CarriesCodeSignature(const std::string& program) {
    // These are little-endian reads of 16 and 32 bits; each call below checks its offset against
    // the size first.
    auto word = [&](size_t at) -> uint64_t { return static_cast<unsigned char>(program[at]) | static_cast<unsigned char>(program[at + 1]) << 8; };
    auto dword = [&](size_t at) -> uint64_t { return word(at) | word(at + 2) << 16; };
    if (program.size() < 0x40 || program.compare(0, 2, "MZ") != 0)
        return false;
    // The 32-bit field at 0x3c holds the offset of the "PE\0\0" signature.
    const uint64_t header = dword(0x3c);
    const uint64_t optional = header + 24;  // after "PE\0\0" and the file header
    if (optional + 2 > program.size() || program.compare(header, 4, std::string("PE\0\0", 4)) != 0)
        return false;
    const uint64_t magic = word(optional);
    // The data directories: after 96 bytes of the optional header in PE32, 112 in PE32+; the
    // certificate table is the fifth.
    const uint64_t directories = optional + (magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0);
    // An unknown magic leaves directories equal to optional and is refused, and so is a header
    // that runs past the end.
    if (directories == optional || directories > program.size())
        return false;
    const uint64_t count = dword(directories - 4);
    const uint64_t table = directories + 4 * 8;
    // The certificate table is entry 4 of the 8-byte entries, and its size field sits at +4. For a
    // PE32+ image with its header at 0x80: optional is 0x98, directories 0x108, the count is at
    // 0x104 and the size is read at 0x12c. At least five entries are needed.
    return count > 4 && table + 8 <= program.size() && dword(table + 4) != 0;
}

std::vector<tools::OptionSpec> CodeSignOptionSpecs() {
    return {{"code-sign-cert", true}, {"code-sign-key", true}, {"code-sign-pkcs12", true},
            {"code-sign-password-file", true}};
}

CodeSignOptions ReadCodeSignOptions(const tools::ParsedArgs& parsed) {
    CodeSignOptions options;
    options.Certificate = parsed.Value("code-sign-cert");
    options.Key = parsed.Value("code-sign-key");
    options.Pkcs12 = parsed.Value("code-sign-pkcs12");
    options.PasswordFile = parsed.Value("code-sign-password-file");
    // Contradictions are refused before any file is checked. PKCS#12 cannot be combined with a PEM
    // pair, the PEM pair is all or nothing, and a password file needs a key to unlock.
    if (!options.Pkcs12.empty() && (!options.Certificate.empty() || !options.Key.empty()))
        throw tools::UsageError("--code-sign-pkcs12 excludes --code-sign-cert and --code-sign-key: it holds both");
    if (options.Certificate.empty() != options.Key.empty())
        throw tools::UsageError("--code-sign-cert and --code-sign-key go together");
    if (!options.PasswordFile.empty() && !options.Wanted())
        throw tools::UsageError("--code-sign-password-file needs --code-sign-pkcs12 or --code-sign-cert and --code-sign-key");
    // Each named file must exist as a file, or the run stops with a UsageError naming the option.
    if (!options.Certificate.empty()) {
        RequireFile(options.Certificate, "code-sign-cert");
        RequireFile(options.Key, "code-sign-key");
    }
    if (!options.Pkcs12.empty())
        RequireFile(options.Pkcs12, "code-sign-pkcs12");
    if (!options.PasswordFile.empty())
        RequireFile(options.PasswordFile, "code-sign-password-file");
    return options;
}

std::vector<std::string> SignArguments(const CodeSignOptions& options, const std::string& in, const std::string& out) {
    // For example, PKCS#12 with a password file gives: sign -h sha256 -pkcs12 F -readpass P -in I
    // -out O.
    std::vector<std::string> args = {"sign", "-h", "sha256"};
    if (!options.Pkcs12.empty())
        args.insert(args.end(), {"-pkcs12", options.Pkcs12});
    else
        args.insert(args.end(), {"-certs", options.Certificate, "-key", options.Key});
    // The password is read from its file by osslsigncode itself: it never shows in a process list.
    if (!options.PasswordFile.empty())
        args.insert(args.end(), {"-readpass", options.PasswordFile});
    args.insert(args.end(), {"-in", in, "-out", out});
    return args;
}

void SignProgram(const CodeSignOptions& options, const std::string& in, const std::string& out,
                 const std::string& program) {
    ExternalResult result;
    try {
        result = RunExternal(Signer, SignArguments(options, in, out));
    } catch (const std::exception& error) {
        // Any failure to run the signer, a missing program or a pipe error alike, becomes a
        // CodeSignError carrying the install hint.
        throw CodeSignError("cannot sign " + program + ": " + error.what() +
                            " (install osslsigncode: Debian package osslsigncode)");
    }
    if (result.ExitCode != 0) {
        // A failed run may leave a partial out, so it is removed before the error quotes the tail
        // of osslsigncode's output.
        platform::RemoveFile(out);
        throw CodeSignError("osslsigncode could not sign " + program + " (exit code " + std::to_string(result.ExitCode) +
                            "): " + OutputTail(result.Output));
    }
}

std::string DescribeVerifyOutput(const std::string& output, int exitCode) {
    const std::vector<std::string> lines = Lines(output);
    std::string subject, chainError, current, calculated;
    bool none = false, signerSection = false;
    for (const std::string& line : lines) {
        // Only the first Subject after the Signer's certificate header counts, and only the first
        // line of each digest and of Error.
        if (line.find("No signature found") != std::string::npos)
            none = true;
        else if (line.rfind("Signer's certificate:", 0) == 0)
            signerSection = true;
        else if (line.rfind("Subject:", 0) == 0 && signerSection && subject.empty())
            subject = Trim(line.substr(8));
        else if (line.rfind("Current message digest", 0) == 0 && current.empty())
            current = Trim(line.substr(line.find(':') + 1));
        else if (line.rfind("Calculated message digest", 0) == 0 && calculated.empty())
            calculated = Trim(line.substr(line.find(':') + 1));
        else if (line.rfind("Error:", 0) == 0 && chainError.empty())
            chainError = Trim(line.substr(6));
    }
    if (none)
        return "launcher not code-signed";
    // "No signature found" is decided first. After that, a missing digest line counts as a
    // mismatch, just as differing digests do. For example, equal digests, subject /O=A/CN=B and
    // exit code 1 give "launcher signed by CN=B, O=A (its bytes match the signature; ...)".
    if (current.empty() || calculated.empty() || current != calculated)
        return "launcher's code signature does not match its bytes: Windows treats it as damaged; sign it again "
               "(configure-launcher --code-sign-cert/--code-sign-pkcs12)";
    const std::string signer = "launcher signed by " + (subject.empty() ? "an unnamed signer" : ReadableSubject(subject));
    // Once the digests match, exit code 0 is read as a trusted chain and any other code as an
    // untrusted one.
    if (exitCode == 0)
        return signer + " (its certificate chain is trusted here)";
    return signer + " (its bytes match the signature; its certificate chain is not trusted here" +
           (chainError.empty() ? "" : ": " + chainError) + ")";
}

std::string SelfLauncherCodeSigning(const SiteReader& site) {
    try {
        std::string list;
        // The list is unpacked into a string, with 64u << 20 (64 MiB) passed to
        // ListedArchiveLimits.
        StreamCheck listCheck([&](const char* data, size_t count) { list.append(data, count); },
                              ListedArchiveLimits(64u << 20));
        if (site.Fetch("files.lst.bz2", listCheck).Outcome != FetchOutcome::Read || !listCheck.Finish().Problem.empty())
            return "";
        ListEntry self;
        if (!SelfEntry(list, self))
            return "";
        // osslsigncode is looked for only once a launcher is listed, so a site without one gets no
        // line at all.
        if (!ExternalProgramFound(Signer))
            return "launcher's code signature not checked: osslsigncode is not installed (Debian package osslsigncode)";
        std::string program;
        // The launcher is unpacked into memory, with its limits taken from the size the list gives
        // for it.
        StreamCheck archive([&](const char* data, size_t count) { program.append(data, count); },
                            ListedArchiveLimits(static_cast<uint64_t>(ListedSize(self.Size))));
        if (site.Fetch(self.Path + ".bz2", archive).Outcome != FetchOutcome::Read || !archive.Finish().Problem.empty())
            return "";
        // The guard outlives RunExternal and removes the temporary copy when this function
        // returns.
        ScopedRemove guard;
        const std::string path = WriteTemporary(program, guard);
        const ExternalResult result = RunExternal(Signer, {"verify", "-in", path});
        return DescribeVerifyOutput(result.Output, result.ExitCode);
    } catch (const std::exception& error) {
        // Any exception, from the fetches, the temporary file or running osslsigncode, becomes
        // this line instead of ending verify.
        return "launcher's code signature not checked: " + std::string(error.what());
    }
}

}  // namespace publish
