#pragma once
// MD5 message digest (RFC 1321) and the file fingerprints of the update list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The most of a file RegularFileDigest holds at once by default.
constexpr size_t FileDigestViewSize = 32 * 1024 * 1024;
// The same for a regular file only: nothing when the path is missing, is no regular file (a
// folder, a pipe, a device: never opened in a way that could block) or cannot be read whole.
// viewSize: the most of the file held at once, a multiple of platform::FileMapping::ViewAlignment.
std::optional<TDigest> RegularFileDigest(const std::string& fileName, size_t viewSize = FileDigestViewSize);

// What threads fingerprinting at once may hold of their files together, whatever the core count.
constexpr size_t FileDigestViewBudget = 64 * 1024 * 1024;
// The view size for each of threads fingerprinting at once: the budget shared out in whole
// alignments, at most FileDigestViewSize, at least one alignment (64 KiB: up to 1024 threads stay
// within the budget).
size_t DigestViewSizeFor(unsigned threads);

// The pieces files are read in: small enough that a piece is still in the processor's cache
// when it is digested after the copy.
constexpr size_t FileDigestPieceSize = 128 * 1024;

// Fingerprints files one after another through one read buffer of its own, made once: one per
// thread. Files are read, not mapped: unmapping a view interrupts every other thread of the
// process to flush its address translations, which costs more than the copy.
class FileDigester {
public:
    explicit FileDigester(size_t pieceSize = FileDigestPieceSize);
    // As RegularFileDigest: the digest of the bytes the file held when it was opened.
    std::optional<TDigest> RegularFile(const std::string& fileName);

private:
    std::vector<uint8_t> buffer_;
};

// 32 lowercase hexadecimal digits.
std::string DigestToHex(const TDigest& digest);
// The digest text of bytes held in memory.
std::string BytesDigestHex(std::string_view bytes);
