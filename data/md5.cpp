/*
 * Computes MD5 over memory and over files. DigestUpdate adds to the bit count, keeps a partial
 * block in TDigestContext and passes whole 64-byte blocks to TransformBlocks, straight from the
 * caller's memory where it can. DigestFinal pads through DigestUpdate, reads the state out
 * little-endian and wipes the context, so DigestInit must come before any update. FileDigester
 * reads a file in pieces through its own buffer into one context; RegularFileDigest and FileDigest
 * build on it, and DigestToHex and BytesDigestHex turn digests into text.
 */
#include "data/md5.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/Error.h"
#include "platform/FileMapping.h"
#include "platform/SequentialFile.h"

namespace {

// s must lie in 1..31, since a shift by 32 is undefined; every step here uses 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The block's words are little-endian; loaded through memcpy, which also copes with any alignment.
inline uint32_t Word(const uint8_t* block, int i) {
    uint32_t w;
    std::memcpy(&w, block + 4 * i, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

// The four rounds. F and G are written so that fewer operations depend on the previous step:
// G's two halves never overlap, so they can be added instead of or-ed.
#define MD5_F(a, b, c, d, k, t, s) a += (((c ^ d) & b) ^ d) + Word(p, k) + t; a = RotateLeft(a, s) + b
#define MD5_G(a, b, c, d, k, t, s) a += (~d & c) + Word(p, k) + t + (d & b); a = RotateLeft(a, s) + b
#define MD5_H(a, b, c, d, k, t, s) a += (b ^ c ^ d) + Word(p, k) + t; a = RotateLeft(a, s) + b
#define MD5_I(a, b, c, d, k, t, s) a += ((~d | b) ^ c) + Word(p, k) + t; a = RotateLeft(a, s) + b

// Digests count whole 64-byte blocks.
void TransformBlocks(uint32_t state[4], const uint8_t* p, size_t count) {
    // The state lives in locals across all blocks and is stored back once at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; --count, p += 64) {
        // Each block's result is added to the state it started from.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Each macro expands to two statements, so it is used only as a whole statement. The
        // arguments rotate a, d, c, b so that every step updates the next register; k picks the
        // block's word and s the rotation.
        MD5_F(a, b, c, d, 0, 0xd76aa478u, 7);
        MD5_F(d, a, b, c, 1, 0xe8c7b756u, 12);
        MD5_F(c, d, a, b, 2, 0x242070dbu, 17);
        MD5_F(b, c, d, a, 3, 0xc1bdceeeu, 22);
        MD5_F(a, b, c, d, 4, 0xf57c0fafu, 7);
        MD5_F(d, a, b, c, 5, 0x4787c62au, 12);
        MD5_F(c, d, a, b, 6, 0xa8304613u, 17);
        MD5_F(b, c, d, a, 7, 0xfd469501u, 22);
        MD5_F(a, b, c, d, 8, 0x698098d8u, 7);
        MD5_F(d, a, b, c, 9, 0x8b44f7afu, 12);
        MD5_F(c, d, a, b, 10, 0xffff5bb1u, 17);
        MD5_F(b, c, d, a, 11, 0x895cd7beu, 22);
        MD5_F(a, b, c, d, 12, 0x6b901122u, 7);
        MD5_F(d, a, b, c, 13, 0xfd987193u, 12);
        MD5_F(c, d, a, b, 14, 0xa679438eu, 17);
        MD5_F(b, c, d, a, 15, 0x49b40821u, 22);

        MD5_G(a, b, c, d, 1, 0xf61e2562u, 5);
        MD5_G(d, a, b, c, 6, 0xc040b340u, 9);
        MD5_G(c, d, a, b, 11, 0x265e5a51u, 14);
        MD5_G(b, c, d, a, 0, 0xe9b6c7aau, 20);
        MD5_G(a, b, c, d, 5, 0xd62f105du, 5);
        MD5_G(d, a, b, c, 10, 0x02441453u, 9);
        MD5_G(c, d, a, b, 15, 0xd8a1e681u, 14);
        MD5_G(b, c, d, a, 4, 0xe7d3fbc8u, 20);
        MD5_G(a, b, c, d, 9, 0x21e1cde6u, 5);
        MD5_G(d, a, b, c, 14, 0xc33707d6u, 9);
        MD5_G(c, d, a, b, 3, 0xf4d50d87u, 14);
        MD5_G(b, c, d, a, 8, 0x455a14edu, 20);
        MD5_G(a, b, c, d, 13, 0xa9e3e905u, 5);
        MD5_G(d, a, b, c, 2, 0xfcefa3f8u, 9);
        MD5_G(c, d, a, b, 7, 0x676f02d9u, 14);
        MD5_G(b, c, d, a, 12, 0x8d2a4c8au, 20);

        MD5_H(a, b, c, d, 5, 0xfffa3942u, 4);
        MD5_H(d, a, b, c, 8, 0x8771f681u, 11);
        MD5_H(c, d, a, b, 11, 0x6d9d6122u, 16);
        MD5_H(b, c, d, a, 14, 0xfde5380cu, 23);
        MD5_H(a, b, c, d, 1, 0xa4beea44u, 4);
        MD5_H(d, a, b, c, 4, 0x4bdecfa9u, 11);
        MD5_H(c, d, a, b, 7, 0xf6bb4b60u, 16);
        MD5_H(b, c, d, a, 10, 0xbebfbc70u, 23);
        MD5_H(a, b, c, d, 13, 0x289b7ec6u, 4);
        MD5_H(d, a, b, c, 0, 0xeaa127fau, 11);
        MD5_H(c, d, a, b, 3, 0xd4ef3085u, 16);
        MD5_H(b, c, d, a, 6, 0x04881d05u, 23);
        MD5_H(a, b, c, d, 9, 0xd9d4d039u, 4);
        MD5_H(d, a, b, c, 12, 0xe6db99e5u, 11);
        MD5_H(c, d, a, b, 15, 0x1fa27cf8u, 16);
        MD5_H(b, c, d, a, 2, 0xc4ac5665u, 23);

        MD5_I(a, b, c, d, 0, 0xf4292244u, 6);
        MD5_I(d, a, b, c, 7, 0x432aff97u, 10);
        MD5_I(c, d, a, b, 14, 0xab9423a7u, 15);
        MD5_I(b, c, d, a, 5, 0xfc93a039u, 21);
        MD5_I(a, b, c, d, 12, 0x655b59c3u, 6);
        MD5_I(d, a, b, c, 3, 0x8f0ccc92u, 10);
        MD5_I(c, d, a, b, 10, 0xffeff47du, 15);
        MD5_I(b, c, d, a, 1, 0x85845dd1u, 21);
        MD5_I(a, b, c, d, 8, 0x6fa87e4fu, 6);
        MD5_I(d, a, b, c, 15, 0xfe2ce6e0u, 10);
        MD5_I(c, d, a, b, 6, 0xa3014314u, 15);
        MD5_I(b, c, d, a, 13, 0x4e0811a1u, 21);
        MD5_I(a, b, c, d, 4, 0xf7537e82u, 6);
        MD5_I(d, a, b, c, 11, 0xbd3af235u, 10);
        MD5_I(c, d, a, b, 2, 0x2ad7d2bbu, 15);
        MD5_I(b, c, d, a, 9, 0xeb86d391u, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// Bytes taken in so far, from the 64-bit bit count.
uint64_t ByteCount(const TDigestContext& context) {
    // Count holds bits, so shifting right by 3 gives bytes: Count[1] = 1 and Count[0] = 8 give
    // 2^32 + 8 bits, 2^29 + 1 bytes.
    return ((static_cast<uint64_t>(context.Count[1]) << 32) | context.Count[0]) >> 3;
}

// Whole alignments keep DigestViewSizeFor's clamp a multiple of the alignment. Pieces of whole
// blocks leave nothing buffered between full reads, so each one goes straight to TransformBlocks.
static_assert(FileDigestViewSize % platform::FileMapping::ViewAlignment == 0, "view sizes are whole alignments");
static_assert(FileDigestPieceSize % 64 == 0, "pieces of whole blocks are digested in place");

}  // namespace

void DigestInit(TDigestContext& context) {
    context.State[0] = 0x67452301u;
    context.State[1] = 0xefcdab89u;
    context.State[2] = 0x98badcfeu;
    context.State[3] = 0x10325476u;
    context.Count[0] = 0;
    context.Count[1] = 0;
    std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void DigestUpdate(TDigestContext& context, const void* data, size_t count) {
    if (count == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // Taken before the count grows: these are the bytes of earlier updates still waiting in
    // Buffer.
    const size_t buffered = static_cast<size_t>(ByteCount(context) % 64);
    // The bit count wraps modulo 2^64, as MD5 keeps only the low 64 bits of the length.
    const uint64_t bits = ((static_cast<uint64_t>(context.Count[1]) << 32) | context.Count[0]) +
                          (static_cast<uint64_t>(count) << 3);
    context.Count[0] = static_cast<uint32_t>(bits);
    context.Count[1] = static_cast<uint32_t>(bits >> 32);

    if (buffered > 0) {
        const size_t room = 64 - buffered;
        // With 60 bytes buffered, 3 more are only copied in. Of 10 more, 4 complete the block,
        // which is digested, and the other 6 go on below.
        if (count < room) {
            std::memcpy(context.Buffer + buffered, input, count);
            return;
        }
        std::memcpy(context.Buffer + buffered, input, room);
        TransformBlocks(context.State, context.Buffer, 1);
        input += room;
        count -= room;
    }
    // Whole blocks straight from the caller's memory.
    TransformBlocks(context.State, input, count / 64);
    input += count / 64 * 64;
    // The remainder, under 64 bytes, waits in Buffer for the next call or for DigestFinal.
    std::memcpy(context.Buffer, input, count % 64);
}

TDigest DigestFinal(TDigestContext& context) {
    // Taken before padding, because the padding's own DigestUpdate calls raise the count; the
    // length field must hold the message's length only.
    const uint64_t bits = (static_cast<uint64_t>(context.Count[1]) << 32) | context.Count[0];
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (8 * i));
    // A one bit, zeros up to 56 bytes past a block boundary, then the bit count.
    static const uint8_t padding[64] = {0x80};
    const size_t buffered = static_cast<size_t>(ByteCount(context) % 64);
    // With 10 bytes buffered, 46 are added to reach 56; with 60 buffered, 60 are added to reach
    // 120, that is 56 in the next block. The 8 length bytes then complete a block.
    DigestUpdate(context, padding, buffered < 56 ? 56 - buffered : 120 - buffered);
    DigestUpdate(context, length, 8);

    // Each state word is written low byte first.
    TDigest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(context.State[i] >> (8 * j));
    // Nothing of the message stays behind in memory.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&context);
    for (size_t i = 0; i < sizeof context; ++i)
        wipe[i] = 0;
    return digest;
}

size_t DigestViewSizeFor(unsigned threads) {
    constexpr size_t alignment = platform::FileMapping::ViewAlignment;
    // Four threads get 16 MiB each, and one thread gets 64 MiB clamped to 32 MiB. Zero threads
    // count as one. Two thousand threads get a share that rounds down to 0 and is clamped up to
    // one alignment.
    const size_t share = FileDigestViewBudget / std::max(threads, 1u) / alignment * alignment;
    return std::clamp(share, alignment, FileDigestViewSize);
}

// At least 64 bytes, so even a piece size of 0 reads in pieces that make progress.
FileDigester::FileDigester(size_t pieceSize) : buffer_(std::max<size_t>(pieceSize, 64)) {}

std::optional<TDigest> FileDigester::RegularFile(const std::string& fileName) {
    TDigestContext context;
    DigestInit(context);
    try {
        platform::SequentialFile file(fileName);
        // A file that shrinks while it is read cannot be read whole; one that grows is taken
        // as it was when opened.
        for (uint64_t left = file.Size(); left > 0;) {
            const size_t got = file.Read(buffer_.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer_.size())));
            // A read of 0 while bytes are still due means the file became shorter after Size was
            // taken.
            if (got == 0)
                throw platform::IoError("cannot read " + fileName + " whole (it became shorter)");
            DigestUpdate(context, buffer_.data(), got);
            left -= got;
        }
    } catch (const platform::IoError&) {
        // The result is dropped; the call is made for the wipe.
        DigestFinal(context);  // wipes what was taken in
        return std::nullopt;
    }
    return DigestFinal(context);
}

std::optional<TDigest> RegularFileDigest(const std::string& fileName, size_t viewSize) {
    if (viewSize == 0 || viewSize % platform::FileMapping::ViewAlignment != 0)
        throw std::invalid_argument("RegularFileDigest: a view size that is no multiple of the view alignment");
    // The view size only caps the piece size: a 64 KiB view reads in 64 KiB pieces, a 32 MiB one
    // in 128 KiB pieces.
    return FileDigester(std::min(viewSize, FileDigestPieceSize)).RegularFile(fileName);
}

TDigest FileDigest(const std::string& fileName) {
    // A file that cannot be read whole has the digest of zero bytes, as a missing one.
    if (const std::optional<TDigest> digest = RegularFileDigest(fileName))
        return *digest;
    // The digest of zero bytes: DigestFinal straight after DigestInit.
    TDigestContext context;
    DigestInit(context);
    return DigestFinal(context);
}

std::string DigestToHex(const TDigest& digest) {
    static const char digits[] = "0123456789abcdef";
    // Two digits per byte, high half first: 0x3c becomes "3c".
    std::string text(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0f];
    }
    return text;
}

std::string BytesDigestHex(std::string_view bytes) {
    TDigestContext context;
    DigestInit(context);
    // An empty view may have a null data pointer; DigestUpdate returns on a count of 0 before it
    // touches the pointer.
    DigestUpdate(context, bytes.data(), bytes.size());
    return DigestToHex(DigestFinal(context));
}
