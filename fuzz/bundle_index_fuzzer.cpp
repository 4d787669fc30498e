// The bundle index reader: any input is refused with BundleIndexError or read into an index that
// keeps every promise the client's ranges rely on, and writing that index gives the input back.
#include <cstdint>
#include <set>
#include <string>

#include "data/chunks/BundleIndex.h"
#include "fuzz/FuzzSupport.h"

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    chunks::BundleIndex index;
    try {
        index = chunks::ReadBundleIndex(bytes, "fuzz.tvbi");
    } catch (const chunks::BundleIndexError& error) {
        // A refusal must name the index it was given.
        Require(std::string(error.what()).find("fuzz.tvbi") != std::string::npos, "the error does not name the index");
        return 0;
    }
    // Each bundle has at least one member.
    Require(!index.Bundles.empty() && index.Members.size() >= index.Bundles.size(), "a bundle without members");
    std::set<chunks::Md5> seen;
    size_t bundle = 0;
    uint64_t end = 0;
    for (const chunks::BundleMember& member : index.Members) {
        // Members come grouped by bundle in order. A new bundle must be the next one, and only
        // after the previous bundle was filled to exactly its Length.
        if (member.Bundle != bundle) {
            Require(member.Bundle == bundle + 1 && end == index.Bundles[bundle].Length, "a bundle not filled");
            bundle = member.Bundle;
            end = 0;
        }
        // Members lie back to back from offset 0 within their bundle.
        Require(member.Offset == end, "a member not where the last one ended");
        Require(member.PackLength > 0 && member.PackLength < chunks::BundledPackLimit, "a pack length out of bounds");
        // A file digest may appear only once in the whole index.
        Require(seen.insert(member.FileDigest).second, "one file twice");
        end += member.PackLength;
        Require(end <= index.Bundles[bundle].Length && index.Bundles[bundle].Length <= chunks::BundleSizeLimit,
                "a member past its bundle");
    }
    // After the loop, bundle is the last bundle, which must be filled exactly as well.
    Require(bundle + 1 == index.Bundles.size() && end == index.Bundles[bundle].Length, "the last bundle not filled");
    // A read index must write back to the very bytes it was read from.
    Require(chunks::WriteBundleIndex(index) == bytes, "the index does not write back as read");
    return 0;
}
