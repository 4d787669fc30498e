/*
 * Writes and reads a binary index of bundles: each bundle's digest and length, and each member
 * file's MD5, bundle, offset, pack length and file length. WriteBundleIndex emits magic, version
 * and both counts, then all bundle records, then all member records, integers little-endian.
 * ReadBundleIndex reads those fixed offsets and accepts only members that, in order, tile each
 * bundle from offset 0 to its exact length, with no gap, overlap or repeated MD5. The hex helpers
 * write and accept lowercase digits only.
 */
#include "data/chunks/BundleIndex.h"

#include <gcrypt.h>

#include <cstring>
#include <set>

#include "data/Crypto.h"
#include "data/chunks/PackIndex.h"
#include "data/chunks/LittleEndian.h"

namespace chunks {

namespace {

const char Magic[8] = {'T', 'V', 'B', 'N', 'D', 'L', 'I', 'X'};

// Lowercase only: 'A' gives -1, so IsSha256Hex and Md5FromHex accept exactly what ToHex writes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// Nothing is checked here; the field order must match the fixed offsets ReadBundleIndex reads, so
// a change to one needs the same change to the other.
std::string WriteBundleIndex(const BundleIndex& index) {
    std::string out(Magic, sizeof Magic);
    PutLittleEndian(out, BundleIndexVersion, 4);
    PutLittleEndian(out, index.Bundles.size(), 4);
    PutLittleEndian(out, index.Members.size(), 4);
    for (const Bundle& bundle : index.Bundles) {
        out.append(reinterpret_cast<const char*>(bundle.Digest.data()), bundle.Digest.size());
        PutLittleEndian(out, bundle.Length, 8);
    }
    for (const BundleMember& member : index.Members) {
        out.append(reinterpret_cast<const char*>(member.FileDigest.data()), member.FileDigest.size());
        PutLittleEndian(out, member.Bundle, 4);
        PutLittleEndian(out, member.Offset, 8);
        PutLittleEndian(out, member.PackLength, 4);
        PutLittleEndian(out, member.FileLength, 8);
    }
    return out;
}

BundleIndex ReadBundleIndex(std::string_view bytes, const std::string& name) {
    auto fail = [&](const std::string& what) { return BundleIndexError("bad bundle index " + name + ": " + what); };
    // The exact total length is confirmed before any record is read, so every later
    // GetLittleEndian stays inside bytes.
    if (bytes.size() < BundleIndexHeaderSize)
        throw fail("only " + std::to_string(bytes.size()) + " bytes");
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        throw fail("not a bundle index");
    const uint64_t version = GetLittleEndian(bytes, 8, 4);
    if (version != BundleIndexVersion)
        throw fail("format version " + std::to_string(version) + ", not " + std::to_string(BundleIndexVersion));
    const uint64_t bundles = GetLittleEndian(bytes, 12, 4);
    const uint64_t members = GetLittleEndian(bytes, 16, 4);
    // Each bundle has a non-zero length that its members must fill with non-zero packs, so it
    // needs at least one member; fewer members than bundles could never pass.
    if (bundles == 0)
        throw fail("no bundles");
    if (members < bundles)
        throw fail(std::to_string(members) + " members for " + std::to_string(bundles) + " bundles");
    // Both counts are below 2^32 and the records 40 bytes: no overflow in 64 bits.
    const uint64_t expected = BundleIndexHeaderSize + bundles * BundleRecordSize + members * BundleMemberRecordSize;
    if (bytes.size() != expected)
        throw fail(std::to_string(bytes.size()) + " bytes for " + std::to_string(bundles) + " bundles and " +
                   std::to_string(members) + " members");

    BundleIndex index;
    index.Bundles.reserve(static_cast<size_t>(bundles));
    for (uint64_t b = 0; b < bundles; ++b) {
        const size_t at = BundleIndexHeaderSize + static_cast<size_t>(b) * BundleRecordSize;
        Bundle bundle;
        std::memcpy(bundle.Digest.data(), bytes.data() + at, bundle.Digest.size());
        bundle.Length = GetLittleEndian(bytes, at + 32, 8);
        if (bundle.Length == 0 || bundle.Length > BundleSizeLimit)
            throw fail("bundle " + std::to_string(b) + ": length " + std::to_string(bundle.Length));
        index.Bundles.push_back(bundle);
    }

    index.Members.reserve(static_cast<size_t>(members));
    std::set<Md5> seen;
    uint64_t bundle = 0, end = 0;  // where the next member must lie
    const size_t membersAt = BundleIndexHeaderSize + static_cast<size_t>(bundles) * BundleRecordSize;
    for (uint64_t m = 0; m < members; ++m) {
        const size_t at = membersAt + static_cast<size_t>(m) * BundleMemberRecordSize;
        BundleMember member;
        std::memcpy(member.FileDigest.data(), bytes.data() + at, member.FileDigest.size());
        member.Bundle = static_cast<uint32_t>(GetLittleEndian(bytes, at + 16, 4));
        member.Offset = GetLittleEndian(bytes, at + 20, 8);
        member.PackLength = static_cast<uint32_t>(GetLittleEndian(bytes, at + 28, 4));
        member.FileLength = GetLittleEndian(bytes, at + 32, 8);
        const std::string which = "member " + std::to_string(m) + ": ";
        // A member moves on only after the current bundle is full: with bundle 0 of length 100 and
        // packs of 60 and 40 at offsets 0 and 60, a bundle 1 member is taken once end is 100, and
        // must start at 0.
        if (member.Bundle != bundle) {
            // The bundle before ends with its last member.
            if (member.Bundle != bundle + 1 || member.Bundle >= bundles)
                throw fail(which + "in bundle " + std::to_string(member.Bundle) + ", not " + std::to_string(bundle) +
                           " or the next");
            if (end != index.Bundles[bundle].Length)
                throw fail(which + "in bundle " + std::to_string(member.Bundle) + " while members fill " +
                           std::to_string(end) + " bytes of bundle " + std::to_string(bundle) + "'s " +
                           std::to_string(index.Bundles[bundle].Length));
            ++bundle;
            end = 0;
        }
        if (member.Offset != end)
            throw fail(which + "at offset " + std::to_string(member.Offset) + ", not " + std::to_string(end));
        if (member.PackLength == 0 || member.PackLength >= BundledPackLimit)
            throw fail(which + "a pack of " + std::to_string(member.PackLength) + " bytes");
        // Beyond the fixed limit, a pack may not exceed what MostPackBytes allows for the member's
        // file length.
        if (member.PackLength > MostPackBytes(member.FileLength))
            throw fail(which + "a pack of " + std::to_string(member.PackLength) + " bytes for a file of " +
                       std::to_string(member.FileLength));
        if (end + member.PackLength > index.Bundles[bundle].Length)
            throw fail(which + "ends past bundle " + std::to_string(bundle) + "'s " +
                       std::to_string(index.Bundles[bundle].Length) + " bytes");
        // An MD5 may appear once in the whole index, not just once per bundle, so each key of
        // MembersByDigest names exactly one member.
        if (!seen.insert(member.FileDigest).second)
            throw fail(which + "the MD5 " + ToHex(member.FileDigest.data(), member.FileDigest.size()) + " again");
        end += member.PackLength;
        index.Members.push_back(member);
    }
    // The last member must lie in the last bundle and fill it: two bundles with every member in
    // bundle 0 end with bundle 0 and are refused.
    if (bundle + 1 != bundles || end != index.Bundles[bundle].Length)
        throw fail("members fill " + std::to_string(end) + " bytes of bundle " + std::to_string(bundle) + " of " +
                   std::to_string(bundles));
    return index;
}

// Two lowercase digits per byte, high nibble first: byte 0xab gives "ab", and 16 bytes give 32
// characters.
std::string ToHex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes) {
    // The library is set up before the hash call; the 32-byte SHA-256 comes back as 64 hex digits.
    crypto::InitGcrypt();
    Sha256 digest;
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return ToHex(digest.data(), digest.size());
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (HexDigit(c) < 0)
            return false;
    return true;
}

// Needs exactly two lowercase digits per byte; when a bad digit gives false, digest already holds
// the bytes before it.
bool Md5FromHex(std::string_view text, Md5& digest) {
    if (text.size() != 2 * digest.size())
        return false;
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::string BundleFileName(const std::string& sha256Hex) { return sha256Hex + ".tvb"; }
std::string BundleIndexFileName(const std::string& sha256Hex) { return sha256Hex + ".tvbi"; }

// Keys are ToHex of each member's MD5 and values its position in Members; emplace keeps the first
// of a repeated key, which ReadBundleIndex never lets through.
std::map<std::string, size_t> MembersByDigest(const BundleIndex& index) {
    std::map<std::string, size_t> byDigest;
    for (size_t i = 0; i < index.Members.size(); ++i)
        byDigest.emplace(ToHex(index.Members[i].FileDigest.data(), index.Members[i].FileDigest.size()), i);
    return byDigest;
}

}  // namespace chunks
