/*
 * Reads and rewrites the configuration block inside a built Windows launcher's bytes. FindBlock
 * checks that the program is a PE image, finds its one block by the marker and accepts it only
 * with a known version and size. ReadField and WriteField then work on fixed-size, NUL-terminated
 * text fields located by offsetof into TConfigBlock. ReadLauncherConfig turns the block into a
 * LauncherConfig. ConfigureLauncher checks each requested change with the host, shortcut, key and
 * channel checks and writes it into a copy of the program, so its size and every byte outside the
 * block stay unchanged.
 */
#include "tools/publish/launcher/LauncherBlock.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/ListComment.h"
#include "data/Minisign.h"
#include "data/SafePath.h"
#include "launcher/ConfigBlock.h"

namespace publish {

namespace {

using launcher_config::TConfigBlock;

// Built here from its two halves, so that this program does not hold the marker itself and is
// never taken for a launcher.
std::string Magic() {
    std::string magic = TORVANE_CONFIG_MAGIC_HEAD;
    magic += TORVANE_CONFIG_MAGIC_TAIL;
    // The trailing NUL is part of the pattern searched for, so text that only begins with the
    // marker and goes on is not counted as a block.
    magic += '\0';
    return magic;
}

// The bytes are assembled least significant first; the top byte is widened to uint32_t before its
// 24-bit shift so the result stays unsigned.
uint32_t ReadLittle32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

bool IsWindowsProgram(const std::string& program) {
    // A PE image starts with "MZ", has at least the 0x40-byte DOS header, and keeps the offset of
    // its "PE\0\0" signature at 0x3c; the bound on header keeps the four-byte compare inside the
    // string.
    if (program.size() < 0x40 || program.compare(0, 2, "MZ") != 0)
        return false;
    const uint32_t header = ReadLittle32(program.data() + 0x3c);
    return header <= program.size() - 4 && program.compare(header, 4, std::string("PE\0\0", 4)) == 0;
}

// Offset of the block's first byte within the program, and the version read from the block's
// header.
struct BlockPlace {
    size_t At = 0;
    uint32_t Version = 0;
};

// Where the block starts and its version; LauncherConfigError unless there is exactly one, of a
// version this program knows, whole.
BlockPlace FindBlock(const std::string& program, const std::string& name) {
    if (!IsWindowsProgram(program))
        throw LauncherConfigError(name + " is not a Windows program");
    const std::string magic = Magic();
    std::vector<size_t> found;
    // Each search resumes one byte after the last hit, so overlapping occurrences are counted too;
    // two or more hits are refused because it would be unclear which block the launcher reads.
    for (size_t at = program.find(magic); at != std::string::npos; at = program.find(magic, at + 1))
        found.push_back(at);
    if (found.empty())
        throw LauncherConfigError(name + " is not a Torvane launcher: it holds no configuration block");
    if (found.size() > 1)
        throw LauncherConfigError(name + " holds " + std::to_string(found.size()) +
                                  " configuration blocks; a launcher has one");
    const size_t at = found.front();
    // The shortest known block must fit between at and the end before the version and size fields
    // are read from it.
    if (program.size() - at < launcher_config::BlockSizeV1)
        throw LauncherConfigError(name + ": the configuration block is cut short");
    const uint32_t version = ReadLittle32(program.data() + at + offsetof(TConfigBlock, Version));
    const uint32_t size = ReadLittle32(program.data() + at + offsetof(TConfigBlock, Size));
    // Version and size must agree: version 1 with BlockSizeV1 bytes, or the current BlockVersion
    // with sizeof(TConfigBlock); any other pair is refused rather than guessed at.
    const bool known = (version == launcher_config::BlockVersion1 && size == launcher_config::BlockSizeV1) ||
                       (version == launcher_config::BlockVersion && size == sizeof(TConfigBlock));
    if (!known)
        throw LauncherConfigError(name + ": configuration block of version " + std::to_string(version) + ", size " +
                                  std::to_string(size) + "; this torvane-publish knows version 1, size " +
                                  std::to_string(launcher_config::BlockSizeV1) + ", and version " +
                                  std::to_string(launcher_config::BlockVersion) + ", size " +
                                  std::to_string(sizeof(TConfigBlock)));
    // Checked again with the size the block states, since the current layout can need more room
    // than BlockSizeV1.
    if (program.size() - at < size)
        throw LauncherConfigError(name + ": the configuration block is cut short");
    return {at, version};
}

// Name used in messages, offset from the block's start, and capacity in bytes including the ending
// NUL.
struct FieldPlace {
    const char* Name;
    size_t Offset;
    size_t Size;
};

const FieldPlace SchemeField{"scheme", offsetof(TConfigBlock, Scheme), sizeof(TConfigBlock::Scheme)};
const FieldPlace HostField{"host", offsetof(TConfigBlock, Host), sizeof(TConfigBlock::Host)};
const FieldPlace KeyField{"public key", offsetof(TConfigBlock, PublicKey), sizeof(TConfigBlock::PublicKey)};
const FieldPlace ShortcutField{"shortcut name", offsetof(TConfigBlock, ShortcutName), sizeof(TConfigBlock::ShortcutName)};
const FieldPlace MirrorsField{"list of mirrors", offsetof(TConfigBlock, Mirrors), sizeof(TConfigBlock::Mirrors)};
// Version 2 on.
const FieldPlace ChannelField{"channel", offsetof(TConfigBlock, Channel), sizeof(TConfigBlock::Channel)};
// Read or written only for blocks of version 2 or later.
constexpr size_t FlagsOffset = offsetof(TConfigBlock, Flags);

// Least significant byte first, the inverse of ReadLittle32.
void WriteLittle32(std::string& program, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        program[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Appended to the program's name, so the full message begins with that name.
const char RebuildAdvice[] =
    " has a configuration block of version 1, built before launchers carried a channel and the news "
    "page's flags: it takes only \"live\" lists and runs no scripts on its news page. Rebuild the launcher "
    "from a current source to change that";

// The text runs to the first NUL within the field's capacity; a field with no NUL has lost its
// end, and the block is refused rather than read past the field.
std::string ReadField(const std::string& program, size_t block, const FieldPlace& field, const std::string& name) {
    const char* start = program.data() + block + field.Offset;
    const void* end = std::memchr(start, '\0', field.Size);
    if (!end)
        throw LauncherConfigError(name + ": the configuration block's " + field.Name + " is not ended; the block is damaged");
    return std::string(start, static_cast<const char*>(end));
}

void WriteField(std::string& program, size_t block, const FieldPlace& field, const std::string& value) {
    // The value needs room for its ending NUL, so a field of Size 64 takes at most 63 bytes; an
    // embedded NUL is refused because ReadField would cut the value there.
    if (value.size() >= field.Size)
        throw LauncherConfigError("the " + std::string(field.Name) + " is too long: " + std::to_string(value.size()) +
                                  " bytes, the launcher has room for " + std::to_string(field.Size - 1));
    if (value.find('\0') != std::string::npos)
        throw LauncherConfigError("the " + std::string(field.Name) + " holds a NUL byte");
    char* start = &program[block + field.Offset];
    // The whole field is zeroed first so no bytes of a longer earlier value remain after the new
    // end.
    std::memset(start, 0, field.Size);
    std::memcpy(start, value.data(), value.size());
}

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Empty parts are kept: "a..b" split on '.' gives "a", "", "b", and "" gives one empty part; the
// callers rely on that to spot empty labels and groups.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool IsIpv4Address(const std::string& text) {
    const std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4)
        return false;
    for (const std::string& part : parts)
        if (!IsDigits(part) || part.size() > 3 || std::stoi(part) > 255)
            return false;
    return true;
}

// Groups of up to four hex digits between colons, at most one "::" standing for the groups
// left out, and perhaps a dotted IPv4 address as the last two groups.
bool IsIpv6Address(std::string text) {
    const size_t lastColon = text.rfind(':');
    if (lastColon != std::string::npos && text.find('.', lastColon) != std::string::npos) {
        if (!IsIpv4Address(text.substr(lastColon + 1)))
            return false;
        text = text.substr(0, lastColon + 1) + "0:0";
    }
    const size_t gap = text.find("::");
    if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos)
        return false;
    const std::vector<std::string> halves =
        gap == std::string::npos ? std::vector<std::string>{text}
                                 : std::vector<std::string>{text.substr(0, gap), text.substr(gap + 2)};
    size_t groups = 0;
    for (const std::string& half : halves) {
        // An empty half is allowed only beside "::", as in "::1" or "1::".
        if (half.empty() && gap != std::string::npos)
            continue;
        for (const std::string& group : Split(half, ':')) {
            if (group.empty() || group.size() > 4 || group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            ++groups;
        }
    }
    // Without "::" exactly eight groups are needed; with it fewer than eight, since the gap stands
    // for at least one. "::ffff:0:0" has halves "" and "ffff:0:0", which give three groups, so it
    // is accepted.
    return gap == std::string::npos ? groups == 8 : groups < 8;
}

// Labels of letters, digits, '-' and '_' between single dots, none beginning or ending with
// '-'; a name of numbers only must be a whole IPv4 address.
bool IsHostName(const std::string& name) {
    // 253 characters is the longest name DNS allows in text form, and 63 the longest label.
    if (name.size() > 253)
        return false;
    const std::vector<std::string> labels = Split(name, '.');
    bool numeric = true;
    for (const std::string& label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        numeric = numeric && IsDigits(label);
    }
    // A name of digit labels only, such as "1.2.3", would be read as an address, so it must then
    // be a whole IPv4 address.
    return !numeric || IsIpv4Address(name);
}

std::string PortProblem(const std::string& host, const std::string& port) {
    // The length check runs before stoi, so stoi never sees more than five digits; "0" and "65536"
    // are refused.
    if (port.empty() || port.size() > 5 || !IsDigits(port) || std::stoi(port) < 1 || std::stoi(port) > 65535)
        return "the port in \"" + host + "\" is not a number from 1 to 65535";
    return "";
}

// "" when the host (with an optional ":port") is one the launcher can put into its URL: a host
// name, an IPv4 address, or an IPv6 address in brackets.
std::string HostProblem(const std::string& host) {
    if (host.empty())
        return "the host is empty";
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos) {
        const std::string rest = host.substr(scheme + 3);
        return "give a host, not a URL: --host " + rest.substr(0, rest.find('/')) + " --scheme " +
               host.substr(0, scheme) + " instead of \"" + host + "\"";
    }
    // For a bracketed IPv6 host the text inside the brackets must be an address, and anything
    // after ']' must be ":port", as in "[::1]:8080".
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos || !IsIpv6Address(host.substr(1, close - 1)))
            return "the host \"" + host + "\" is not an IPv6 address in brackets";
        if (close + 1 == host.size())
            return "";
        if (host[close + 1] != ':')
            return "the host \"" + host + "\" holds something after its address that is not \":port\"";
        return PortProblem(host, host.substr(close + 2));
    }
    const size_t colon = host.find(':');
    // Without brackets there is at most one colon, the one between name and port; a second colon
    // points to an unbracketed IPv6 address.
    if (colon != std::string::npos && host.find(':', colon + 1) != std::string::npos)
        return "the host \"" + host + "\" holds more than one colon; an IPv6 address goes in brackets";
    const std::string name = host.substr(0, colon);
    if (name.empty())
        return "the host is empty";
    // Characters are checked before IsHostName so that a forbidden character gets the message
    // naming the allowed ones.
    for (char c : name)
        if (!IsHostCharacter(c))
            return "the host \"" + host + "\" may hold only letters, digits, '.', '-' and '_' (and \":port\")";
    if (!IsHostName(name))
        return "the host \"" + host + "\" is neither a host name nor an address: a name is labels of letters, digits, "
               "'-' and '_' between single dots, none beginning or ending with '-'";
    if (colon != std::string::npos)
        return PortProblem(host, host.substr(colon + 1));
    return "";
}

std::string ShortcutProblem(const std::string& name) {
    if (name.empty())
        return "the shortcut name is empty";
    // c < 0x20 is tested first, so a NUL never reaches strchr, which would match the set's own
    // ending NUL.
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c))
            return "the shortcut name \"" + name + "\" cannot be a file name (no \\ / : * ? \" < > | or control characters)";
    // A leading blank, or a trailing blank or dot, is refused as well.
    if (name.back() == ' ' || name.back() == '.' || name.front() == ' ')
        return "the shortcut name \"" + name + "\" cannot begin with a blank or end with a blank or a dot";
    // The shortcut is a file on the desktop: the names rule of game files holds for it too.
    const std::string problem = ListPathProblem(name);
    if (!problem.empty())
        return "the shortcut name \"" + name + "\" cannot be a file name: it " + problem;
    return "";
}

// Turns a non-empty problem text from the checks below into a LauncherConfigError.
void Check(const std::string& problem) {
    if (!problem.empty())
        throw LauncherConfigError(problem);
}

}  // namespace

bool IsPlaceholderHost(const std::string& host) {
    // The port is cut off unless the host is bracketed, and the name is lowercased, so
    // "A.INVALID:80" matches. A bracketed host keeps its ']' and so never matches.
    std::string name = host.substr(0, !host.empty() && host.front() == '[' ? std::string::npos : host.find(':'));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string reserved = ".invalid";
    // The name must be "invalid" itself or end in ".invalid".
    return name == reserved.substr(1) ||
           (name.size() > reserved.size() && name.compare(name.size() - reserved.size(), reserved.size(), reserved) == 0);
}

LauncherConfig ReadLauncherConfig(const std::string& program, const std::string& name) {
    const BlockPlace place = FindBlock(program, name);
    const size_t block = place.At;
    LauncherConfig config;
    config.BlockVersion = place.Version;
    config.Scheme = ReadField(program, block, SchemeField, name);
    config.Host = ReadField(program, block, HostField, name);
    config.PublicKey = ReadField(program, block, KeyField, name);
    config.ShortcutName = ReadField(program, block, ShortcutField, name);
    // Mirrors are stored separated by spaces; the empty parts left by doubled or edge spaces are
    // dropped, so an empty field gives no mirrors.
    for (const std::string& mirror : Split(ReadField(program, block, MirrorsField, name), ' '))
        if (!mirror.empty())
            config.Mirrors.push_back(mirror);
    // A version 1 block holds no channel or flags, so Channel keeps "live" and NewsScripts stays
    // false.
    if (place.Version >= 2) {
        const std::string channel = ReadField(program, block, ChannelField, name);
        // An empty channel field leaves the default channel in place.
        if (!channel.empty()) {
            if (!minisign::IsChannelName(channel))
                throw LauncherConfigError(name + ": the configuration block's channel is no channel name; the block "
                                                 "is damaged");
            config.Channel = channel;
        }
        const uint32_t flags = ReadLittle32(program.data() + block + FlagsOffset);
        // Bits outside KnownFlags are refused rather than ignored.
        if (flags & ~launcher_config::KnownFlags)
            throw LauncherConfigError(name + ": the configuration block's flags hold bits this torvane-publish does "
                                             "not know; the block is damaged");
        config.NewsScripts = (flags & launcher_config::NewsScriptsFlag) != 0;
    }
    return config;
}

std::string ConfigureLauncher(const std::string& program, const std::string& name, const LauncherChanges& changes) {
    const BlockPlace place = FindBlock(program, name);
    const size_t block = place.At;
    // Reading first refuses a damaged block before anything is changed. Changes go into a copy, so
    // on any exception the caller's program is untouched; this is also why each field below can be
    // written before its value is checked.
    const LauncherConfig before = ReadLauncherConfig(program, name);
    std::string result = program;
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
            minisign::ParsePublicKey(*changes.PublicKey);
        } catch (const minisign::SignatureError& error) {
            throw LauncherConfigError("the public key is not a minisign public key: " + std::string(error.what()));
        }
    }
    if (changes.ShortcutName) {
        WriteField(result, block, ShortcutField, *changes.ShortcutName);
        Check(ShortcutProblem(*changes.ShortcutName));
    }
    if (changes.Mirrors) {
        // The mirror count is checked before the hosts. Each host must pass the same checks as
        // Host, and the hosts are joined with single spaces, the form ReadLauncherConfig splits:
        // {"a.invalid", "b.invalid:81"} becomes "a.invalid b.invalid:81".
        if (changes.Mirrors->size() > launcher_config::MaxMirrors)
            throw LauncherConfigError(std::to_string(changes.Mirrors->size()) + " mirrors; the launcher carries up to " +
                                      std::to_string(launcher_config::MaxMirrors));
        std::string joined;
        for (const std::string& mirror : *changes.Mirrors) {
            const std::string problem = HostProblem(mirror);
            if (!problem.empty())
                throw LauncherConfigError("mirror: " + problem);
            joined += (joined.empty() ? "" : " ") + mirror;
        }
        WriteField(result, block, MirrorsField, joined);
    }
    if (changes.Channel) {
        Check(minisign::ChannelProblem(*changes.Channel));
        // A version 1 launcher already takes only the default channel, so asking for it is
        // accepted with nothing written; any other channel needs a rebuilt launcher.
        if (place.Version < 2) {
            if (*changes.Channel != minisign::DefaultChannel)
                throw LauncherConfigError(name + RebuildAdvice);
        } else {
            WriteField(result, block, ChannelField, *changes.Channel);
        }
    }
    if (changes.NewsScripts) {
        // On version 1, turning scripts off matches what the launcher already does and writes
        // nothing; turning them on is refused.
        if (place.Version < 2) {
            if (*changes.NewsScripts)
                throw LauncherConfigError(name + RebuildAdvice);
        } else {
            // The flags word is built from the bit read before, then set or cleared as asked.
            const uint32_t flags = before.NewsScripts ? launcher_config::NewsScriptsFlag : 0;
            WriteLittle32(result, block + FlagsOffset,
                          *changes.NewsScripts ? flags | launcher_config::NewsScriptsFlag
                                               : flags & ~launcher_config::NewsScriptsFlag);
        }
    }
    return result;
}

std::string LauncherBaseUrl(const LauncherConfig& config) {
    return config.Scheme + "://" + config.Host + "/updater/c4/rus/";
}

std::vector<std::string> LauncherMirrorUrls(const LauncherConfig& config) {
    // Gives one URL per mirror, in stored order, with the launcher's own scheme and the same path
    // as the base URL.
    std::vector<std::string> urls;
    for (const std::string& mirror : config.Mirrors)
        urls.push_back(config.Scheme + "://" + mirror + "/updater/c4/rus/");
    return urls;
}

}  // namespace publish
