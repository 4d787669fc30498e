#pragma once
// The index of a site's bundles (packs/<sha256>.tvbi): the packs of small files laid one after
// another in a few bundle files of some MiB (packs/<sha256>.tvb), so that a run needing many of
// them asks for a few byte ranges instead of a pack each. A member's bytes in its bundle are
// exactly the file's pack (packs/<md5>.zst). Index bundles are the same for pack indexes: a
// member's bytes are exactly packs/<md5>.idx, and its "pack's length" below is the index's.
// Every file is named by the SHA-256 of its bytes, in lowercase hex; the list's [settings]
// name the index ("Bundles|<sha256>", "IndexBundles|<sha256>"). All numbers little-endian:
//
//   offset  size  field
//   0       8     "TVBNDLIX"
//   8       4     format version, 1
//   12      4     bundle count B (at least 1)
//   16      4     member count M (at least B: no bundle is empty)
//   20      40*B  per bundle: the SHA-256 of its bytes (32), its length (8)
//   20+40B  40*M  per member: the file's MD5 (16), its bundle's number (4), its offset in the
//                 bundle (8), its pack's (or index's) length (4), the file's length (8)
//
// Members come bundle by bundle, each bundle's from offset 0 on without gaps, and a bundle ends
// with its last member. No MD5 is there twice (identical files share one pack).
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chunks {

constexpr uint32_t BundleIndexVersion = 1;
constexpr size_t BundleIndexHeaderSize = 20;
constexpr size_t BundleRecordSize = 40;
constexpr size_t BundleMemberRecordSize = 40;
// No member's pack is this large or larger: a bigger file is fetched on its own anyway.
constexpr uint32_t BundledPackLimit = 256u << 10;
// What a publisher bundles: packs below this size. Those of 128 to 256 KiB are few and large
// (on the generated 1 GiB client, 17 % of the small files but 60 % of their bytes), and a
// bundle repeats its packs' bytes: with them the site would take 1.38 times the archives'
// bytes, without 1.20, while a run still asks for those files' packs side by side.
constexpr uint32_t PublishedBundlePack = 128u << 10;
// What a publisher lays into index bundles: pack indexes below this size (a file of some
// hundred MiB at the default chunking), nearly all of them; a larger one is fetched on its own.
constexpr uint32_t PublishedBundledIndex = 128u << 10;
// What a publisher fills a bundle up to before it starts the next one.
constexpr uint64_t BundleTargetSize = 4u << 20;
// Fewer small files than this are not worth an index: the publisher bundles none, and a run
// that needs fewer asks for their packs one by one (the index would cost a round trip of its
// own and save next to none).
constexpr size_t BundleWorthFiles = 8;
// No bundle is longer than this: a publisher fills them to the target, a reader allows more.
constexpr uint64_t BundleSizeLimit = 16u << 20;

// A malformed bundle index; the message names it.
class BundleIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Sha256 = std::array<uint8_t, 32>;
using Md5 = std::array<uint8_t, 16>;

struct Bundle {
    Sha256 Digest;
    uint64_t Length;
};

struct BundleMember {
    Md5 FileDigest;
    uint32_t Bundle;
    uint64_t Offset;
    uint32_t PackLength;  // of an index bundle's member: its index's length
    uint64_t FileLength;
};

// What a site's bundles hold: the packs of small files, or pack indexes.
enum class BundleSet { Packs, Indexes };
// The [settings] key that names the index of such bundles.
inline const char* BundleSetting(BundleSet set) { return set == BundleSet::Packs ? "Bundles" : "IndexBundles"; }

struct BundleIndex {
    std::vector<Bundle> Bundles;
    std::vector<BundleMember> Members;
};

// The index's bytes.
std::string WriteBundleIndex(const BundleIndex& index);
// Checks everything: size, signature, version, counts, every bundle's length, every member's
// place, length and MD5 against the rules above. BundleIndexError naming name on any fault.
BundleIndex ReadBundleIndex(std::string_view bytes, const std::string& name);

// The SHA-256 of bytes, in lowercase hex: the name of a bundle or of an index.
std::string Sha256Hex(std::string_view bytes);
std::string ToHex(const uint8_t* bytes, size_t size);
// 64 lowercase hex digits: anything else never becomes part of a URL or a file name.
bool IsSha256Hex(std::string_view text);
// The MD5 a list gives as 32 lowercase hex digits, as bytes; false for any other text.
bool Md5FromHex(std::string_view text, Md5& digest);

// The file names under packs/.
std::string BundleFileName(const std::string& sha256Hex);       // "<sha256>.tvb"
std::string BundleIndexFileName(const std::string& sha256Hex);  // "<sha256>.tvbi"

// The members of an index by the MD5 of their file, as lowercase hex.
std::map<std::string, size_t> MembersByDigest(const BundleIndex& index);

}  // namespace chunks
