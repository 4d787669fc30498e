#pragma once
// The launcher's built-in configuration as it lies in the program: one fixed-size block with
// a marker, so that `torvane-publish configure-launcher` can rewrite it in a built program
// without a compiler (same size, same place, nothing else of the program moves). The running
// launcher reads the block in its own memory; nothing is read from disk.
#include <cstddef>
#include <cstdint>

namespace launcher_config {

// The marker is kept in two halves: only the block itself holds it whole, so that the program
// that searches for it (the publisher) does not contain it.
#define TORVANE_CONFIG_MAGIC_HEAD "TORVANE LAUNCHER"
#define TORVANE_CONFIG_MAGIC_TAIL " CONFIG"
inline constexpr size_t MagicSize = 24;  // both halves and the closing NUL
// Version 2 added the channel and the flags after version 1's fields, in a larger block; the
// publisher still reads and rewrites version 1 launchers (built before), whose block is the
// first 1024 bytes of this layout.
inline constexpr uint32_t BlockVersion = 2;
inline constexpr uint32_t BlockVersion1 = 1;
inline constexpr size_t BlockSizeV1 = 1024;

// Bits of TConfigBlock::Flags; the others are zero.
inline constexpr uint32_t NewsScriptsFlag = 1u << 0;  // the news page may run scripts
inline constexpr uint32_t KnownFlags = NewsScriptsFlag;

// Every text field is NUL-padded and holds at most its size - 1 bytes. Integers are stored
// little-endian (the program is x86).
struct TConfigBlock {
    char Magic[MagicSize];
    uint32_t Version;        // BlockVersion
    uint32_t Size;           // sizeof(TConfigBlock)
    char Scheme[8];          // "http" or "https"
    char Host[256];          // the update server: a host name or address, optionally ":port"
    char PublicKey[128];     // the minisign public key (base64 line) lists are signed with; "" for none
    char ShortcutName[128];  // the desktop shortcut's file name, without ".lnk"
    // Mirrors of the update server, each a host like Host, separated by single blanks; "" for
    // none. It lies where older programs have zeros, so their blocks read as having none.
    char Mirrors[448];
    char Reserved1[24];      // zeros: where version 1's block ends
    // Version 2 on.
    char Channel[40];        // the channel of the signed lists taken (1 to 32 characters); "" for "live"
    uint32_t Flags;          // NewsScriptsFlag and zeros
    char Reserved[212];      // zeros; room for later fields within the same size
};
inline constexpr size_t MaxMirrors = 8;

inline constexpr size_t BlockSize = 1280;
static_assert(sizeof(TConfigBlock) == BlockSize, "the block's size is part of the program's format");
static_assert(offsetof(TConfigBlock, Version) == MagicSize, "no padding inside the block");
static_assert(offsetof(TConfigBlock, Scheme) == MagicSize + 8, "no padding inside the block");
static_assert(offsetof(TConfigBlock, Channel) == BlockSizeV1, "version 1's fields lie where they did");
static_assert(offsetof(TConfigBlock, Flags) == BlockSizeV1 + 40, "no padding inside the block");

}  // namespace launcher_config
