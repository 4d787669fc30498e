/*
 * Builds byte images of launcher configuration blocks and of a program file that carries them, for
 * tests of code that finds such blocks. ConfigBlock fills a zeroed block with the magic, current
 * version, full size and fixed strings; ConfigBlockV1 relabels it and cuts it to the older size;
 * FakeLauncherOf lays out a minimal header, then each block followed by filler.
 */
#include "tests/tools/FakeLauncher.h"

#include <cstring>

namespace tools_testing {

launcher_config::TConfigBlock ConfigBlock(const char* host) {
    // Value-initialised so every byte the strcpy calls leave alone is zero.
    launcher_config::TConfigBlock block{};
    std::memcpy(block.Magic, TORVANE_CONFIG_MAGIC_HEAD TORVANE_CONFIG_MAGIC_TAIL, launcher_config::MagicSize);
    block.Version = launcher_config::BlockVersion;
    block.Size = sizeof block;
    std::strcpy(block.Scheme, "http");
    std::strcpy(block.Host, host);
    std::strcpy(block.ShortcutName, "Lineage II");
    std::strcpy(block.Channel, "live");
    return block;
}

std::string ConfigBlockV1(const char* host) {
    launcher_config::TConfigBlock block = ConfigBlock(host);
    block.Version = launcher_config::BlockVersion1;
    block.Size = launcher_config::BlockSizeV1;
    // Only the first BlockSizeV1 bytes are kept, holding the Version and Size set above.
    return std::string(reinterpret_cast<const char*>(&block), launcher_config::BlockSizeV1);
}

// "MZ", the PE header at 0x80, code around the blocks.
std::string FakeLauncher(const std::vector<launcher_config::TConfigBlock>& blocks) {
    std::vector<std::string> bytes;
    for (const launcher_config::TConfigBlock& block : blocks)
        bytes.push_back(std::string(reinterpret_cast<const char*>(&block), sizeof block));
    return FakeLauncherOf(bytes);
}

std::string FakeLauncherOf(const std::vector<std::string>& blocks) {
    std::string program(0x80, '\x90');
    program[0] = 'M';
    program[1] = 'Z';
    // Offset 0x3c holds the little-endian value 0x80, the offset where the PE signature is
    // appended next.
    program[0x3c] = '\x80';
    program[0x3d] = program[0x3e] = program[0x3f] = '\0';
    program += std::string("PE\0\0", 4) + std::string(200, '\x01');
    for (const std::string& block : blocks)
        program += block + std::string(33, '\xcc');
    return program;
}

}  // namespace tools_testing
