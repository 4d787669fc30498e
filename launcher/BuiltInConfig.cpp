#include "launcher/BuiltInConfig.h"

#include "data/ListComment.h"
#include "launcher/ConfigBlock.h"

#include <algorithm>

#ifndef TORVANE_CONFIG_HOST
#error "TORVANE_CONFIG_HOST and the other values of the block come from launcher/CMakeLists.txt"
#endif

namespace {

using launcher_config::TConfigBlock;

// Too long a build setting fails here rather than being cut short.
static_assert(sizeof(TORVANE_CONFIG_SCHEME) <= sizeof(TConfigBlock::Scheme), "TORVANE_UPDATE_SCHEME is too long");
static_assert(sizeof(TORVANE_CONFIG_HOST) <= sizeof(TConfigBlock::Host), "TORVANE_UPDATE_HOST is too long");
static_assert(sizeof(TORVANE_CONFIG_PUBLIC_KEY) <= sizeof(TConfigBlock::PublicKey), "TORVANE_LIST_PUBLIC_KEY is too long");
static_assert(sizeof(TORVANE_CONFIG_SHORTCUT_NAME) <= sizeof(TConfigBlock::ShortcutName), "the shortcut name is too long");
static_assert(sizeof(TORVANE_CONFIG_MIRRORS) <= sizeof(TConfigBlock::Mirrors), "TORVANE_UPDATE_MIRRORS is too long");
static_assert(sizeof(TORVANE_CONFIG_CHANNEL) <= minisign::MaxChannelSize + 1, "TORVANE_UPDATE_CHANNEL is too long");

// volatile: configure-launcher changes these bytes in the built program, so the compiler must
// read them where they lie instead of folding the build's values into the code. "used" keeps
// the block in the program even where nothing seems to read a field.
__attribute__((used)) const volatile TConfigBlock BuiltInBlock = {
    TORVANE_CONFIG_MAGIC_HEAD TORVANE_CONFIG_MAGIC_TAIL,
    launcher_config::BlockVersion,
    sizeof(TConfigBlock),
    TORVANE_CONFIG_SCHEME,
    TORVANE_CONFIG_HOST,
    TORVANE_CONFIG_PUBLIC_KEY,
    TORVANE_CONFIG_SHORTCUT_NAME,
    TORVANE_CONFIG_MIRRORS,
    {},
    TORVANE_CONFIG_CHANNEL,
    TORVANE_CONFIG_FLAGS,
    {},
};

template <size_t N>
std::string Field(const volatile char (&field)[N]) {
    std::string text;
    for (size_t i = 0; i < N && field[i] != '\0'; ++i)
        text += field[i];
    return text;
}

}  // namespace

std::string BuiltInScheme() { return Field(BuiltInBlock.Scheme); }
std::string BuiltInHost() { return Field(BuiltInBlock.Host); }
std::string BuiltInPublicKey() { return Field(BuiltInBlock.PublicKey); }
std::string BuiltInShortcutName() { return Field(BuiltInBlock.ShortcutName); }

std::string BuiltInChannel() {
    const std::string channel = Field(BuiltInBlock.Channel);
    return channel.empty() ? minisign::DefaultChannel : channel;
}

bool BuiltInNewsScripts() { return (BuiltInBlock.Flags & launcher_config::NewsScriptsFlag) != 0; }

std::vector<std::string> BuiltInMirrors() {
    const std::string text = Field(BuiltInBlock.Mirrors);
    std::vector<std::string> hosts;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start && hosts.size() < launcher_config::MaxMirrors)
            hosts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return hosts;
}
