#pragma once
// MD5 message digest (RFC 1321) and the file fingerprints of the update list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using TDigest = std::array<uint8_t, 16>;

struct TDigestContext {
    uint32_t State[4];
    uint32_t Count[2];  // bits taken in, low word first
    uint8_t Buffer[64];
};

void DigestInit(TDigestContext& context);
void DigestUpdate(TDigestContext& context, const void* data, size_t count);
// Produces the digest and wipes the context.
TDigest DigestFinal(TDigestContext& context);

// Digest of a file's whole contents; the digest of zero bytes when it cannot be read.
TDigest FileDigest(const std::string& fileName);
// FileDigest looks at a file through mapped views of at most this many bytes, so files of any
// size fit the address space of a 32-bit process.
constexpr size_t FileDigestViewSize = 32 * 1024 * 1024;
// The same for a regular file only: nothing when the path is missing, is no regular file (a
// folder, a pipe, a device: never opened in a way that could block) or cannot be read whole.
// viewSize: the largest view, a multiple of platform::FileMapping::ViewAlignment.
std::optional<TDigest> RegularFileDigest(const std::string& fileName, size_t viewSize = FileDigestViewSize);

// What the views of threads fingerprinting at once may map together, whatever the core count.
constexpr size_t FileDigestViewBudget = 64 * 1024 * 1024;
// The view size for each of threads fingerprinting at once: the budget shared out in whole
// alignments, at most FileDigestViewSize, at least one alignment (64 KiB: up to 1024 threads stay
// within the budget).
size_t DigestViewSizeFor(unsigned threads);
// 32 lowercase hexadecimal digits.
std::string DigestToHex(const TDigest& digest);
// The digest text of bytes held in memory.
std::string BytesDigestHex(std::string_view bytes);
