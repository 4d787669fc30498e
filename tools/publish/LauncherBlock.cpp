/*
 * Reads and rewrites the configuration block embedded in a Windows launcher program held in
 * memory. FindBlock checks the PE headers, finds the single block by its marker and checks its
 * version and size; ReadField and WriteField then reach fixed-size, NUL-ended text fields by their
 * offsets within the block. ConfigureLauncher works on a copy, so the program passed in is left
 * unchanged, and every problem is thrown as a LauncherConfigError.
 */
#include "tools/publish/LauncherBlock.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "data/Minisign.h"
#include "launcher/ConfigBlock.h"

namespace publish {

namespace {

using launcher_config::TConfigBlock;

// Built here from its two halves, so that this program does not hold the marker itself and is
// never taken for a launcher.
std::string Magic() {
    std::string magic = TORVANE_CONFIG_MAGIC_HEAD;
    magic += TORVANE_CONFIG_MAGIC_TAIL;
    // The terminator is part of what is searched for.
    magic += '\0';
    return magic;
}

uint32_t ReadLittle32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // b[3] is widened first: shifted by 24 as an int, it could reach the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

bool IsWindowsProgram(const std::string& program) {
    // At least 0x40 bytes, so the offset at 0x3c can be read and size - 4 below cannot wrap.
    if (program.size() < 0x40 || program.compare(0, 2, "MZ") != 0)
        return false;
    // The PE header's offset, stored at 0x3c; it must leave room for the 4-byte "PE\0\0"
    // signature.
    const uint32_t header = ReadLittle32(program.data() + 0x3c);
    return header <= program.size() - 4 && program.compare(header, 4, std::string("PE\0\0", 4)) == 0;
}

// Where the block starts; LauncherConfigError unless there is exactly one.
size_t FindBlock(const std::string& program, const std::string& name) {
    if (!IsWindowsProgram(program))
        throw LauncherConfigError(name + " is not a Windows program");
    const std::string magic = Magic();
    std::vector<size_t> found;
    // Searching again from at + 1 also counts overlapping markers, so any second copy is rejected.
    for (size_t at = program.find(magic); at != std::string::npos; at = program.find(magic, at + 1))
        found.push_back(at);
    if (found.empty())
        throw LauncherConfigError(name + " is not a Torvane launcher: it holds no configuration block");
    if (found.size() > 1)
        throw LauncherConfigError(name + " holds " + std::to_string(found.size()) +
                                  " configuration blocks; a launcher has one");
    const size_t at = found.front();
    // The whole block must lie inside the program before its Version, its Size and its fields are
    // read.
    if (program.size() - at < sizeof(TConfigBlock))
        throw LauncherConfigError(name + ": the configuration block is cut short");
    const uint32_t version = ReadLittle32(program.data() + at + offsetof(TConfigBlock, Version));
    const uint32_t size = ReadLittle32(program.data() + at + offsetof(TConfigBlock, Size));
    if (version != launcher_config::BlockVersion || size != sizeof(TConfigBlock))
        throw LauncherConfigError(name + ": configuration block of version " + std::to_string(version) + ", size " +
                                  std::to_string(size) + "; this torvane-publish knows version " +
                                  std::to_string(launcher_config::BlockVersion) + ", size " +
                                  std::to_string(sizeof(TConfigBlock)));
    return at;
}

struct FieldPlace {
    const char* Name;
    size_t Offset;
    size_t Size;
};

const FieldPlace SchemeField{"scheme", offsetof(TConfigBlock, Scheme), sizeof(TConfigBlock::Scheme)};
const FieldPlace HostField{"host", offsetof(TConfigBlock, Host), sizeof(TConfigBlock::Host)};
const FieldPlace KeyField{"public key", offsetof(TConfigBlock, PublicKey), sizeof(TConfigBlock::PublicKey)};
const FieldPlace ShortcutField{"shortcut name", offsetof(TConfigBlock, ShortcutName), sizeof(TConfigBlock::ShortcutName)};

std::string ReadField(const std::string& program, size_t block, const FieldPlace& field, const std::string& name) {
    const char* start = program.data() + block + field.Offset;
    // The field is read up to its first NUL and never past its fixed size; a field that starts
    // with NUL reads as empty.
    const void* end = std::memchr(start, '\0', field.Size);
    if (!end)
        throw LauncherConfigError(name + ": the configuration block's " + field.Name + " is not ended; the block is damaged");
    return std::string(start, static_cast<const char*>(end));
}

void WriteField(std::string& program, size_t block, const FieldPlace& field, const std::string& value) {
    // One byte stays for the terminator: a 64-byte field takes at most 63.
    if (value.size() >= field.Size)
        throw LauncherConfigError("the " + std::string(field.Name) + " is too long: " + std::to_string(value.size()) +
                                  " bytes, the launcher has room for " + std::to_string(field.Size - 1));
    if (value.find('\0') != std::string::npos)
        throw LauncherConfigError("the " + std::string(field.Name) + " holds a NUL byte");
    char* start = &program[block + field.Offset];
    // Clearing the whole field first leaves no tail of a longer earlier value.
    std::memset(start, 0, field.Size);
    std::memcpy(start, value.data(), value.size());
}

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// "" when the host (with an optional ":port") is one the launcher can put into its URL.
std::string HostProblem(const std::string& host) {
    // Everything before the first ':' is the name; the rest, if any, is the port.
    const size_t colon = host.find(':');
    const std::string name = host.substr(0, colon);
    if (name.empty())
        return "the host is empty";
    for (char c : name)
        if (!IsHostCharacter(c))
            return "the host \"" + host + "\" may hold only letters, digits, '.', '-' and '_' (and \":port\")";
    if (colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        // At most five digits, so std::stoi cannot overflow; "70000" and "0" are then rejected by
        // the range.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535)
            return "the port in \"" + host + "\" is not a number from 1 to 65535";
    }
    return "";
}

std::string ShortcutProblem(const std::string& name) {
    if (name.empty())
        return "the shortcut name is empty";
    // Bytes are taken unsigned, so UTF-8 letters pass; c < 0x20 is tested first, which also keeps
    // a NUL away from std::strchr, whose search would find the terminator.
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c))
            return "the shortcut name \"" + name + "\" cannot be a file name (no \\ / : * ? \" < > | or control characters)";
    // Windows file names cannot end in a blank or a dot.
    if (name.back() == ' ' || name.back() == '.' || name.front() == ' ')
        return "the shortcut name \"" + name + "\" cannot begin with a blank or end with a blank or a dot";
    return "";
}

void Check(const std::string& problem) {
    if (!problem.empty())
        throw LauncherConfigError(problem);
}

}  // namespace

LauncherConfig ReadLauncherConfig(const std::string& program, const std::string& name) {
    const size_t block = FindBlock(program, name);
    LauncherConfig config;
    config.Scheme = ReadField(program, block, SchemeField, name);
    config.Host = ReadField(program, block, HostField, name);
    config.PublicKey = ReadField(program, block, KeyField, name);
    config.ShortcutName = ReadField(program, block, ShortcutField, name);
    return config;
}

std::string ConfigureLauncher(const std::string& program, const std::string& name, const LauncherChanges& changes) {
    const size_t block = FindBlock(program, name);
    // Called for its checks only: every field already in the block must be NUL-ended before
    // anything is written.
    ReadLauncherConfig(program, name);
    std::string result = program;
    // Each change is written into the copy before its value is checked; a throw discards the copy,
    // so the order only decides that a value too long is reported as such before any other
    // problem.
    if (changes.Scheme) {
        if (*changes.Scheme != "http" && *changes.Scheme != "https")
            throw LauncherConfigError("the scheme must be http or https, not \"" + *changes.Scheme + "\"");
        WriteField(result, block, SchemeField, *changes.Scheme);
    }
    if (changes.Host) {
        WriteField(result, block, HostField, *changes.Host);
        Check(HostProblem(*changes.Host));
    }
    if (changes.PublicKey) {
        WriteField(result, block, KeyField, *changes.PublicKey);
        try {
            // The key is parsed only to check it; minisign's error becomes a LauncherConfigError.
            minisign::ParsePublicKey(*changes.PublicKey);
        } catch (const minisign::SignatureError& error) {
            throw LauncherConfigError("the public key is not a minisign public key: " + std::string(error.what()));
        }
    }
    if (changes.ShortcutName) {
        WriteField(result, block, ShortcutField, *changes.ShortcutName);
        Check(ShortcutProblem(*changes.ShortcutName));
    }
    return result;
}

std::string LauncherBaseUrl(const LauncherConfig& config) {
    // Host may hold a ":port", which stays in the URL.
    return config.Scheme + "://" + config.Host + "/updater/c4/rus/";
}

}  // namespace publish
