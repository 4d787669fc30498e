/*
 * Verifies the bundle index a list names, and every bundle and member it lists, reading each file
 * whole into memory under a size cap. CheckBundles fetches the index, compares its SHA-256 with
 * the list's digest and parses it. It then walks the bundles in index order, fetching each and
 * checking its length and SHA-256, before handing each member's slice to CheckMember (pack
 * bundles) or CheckIndexMember (index bundles). Both member checks fetch the member's standalone
 * packs/<md5>.idx through the same Read helper, so every byte fetched is added to bytesRead.
 * Problems are collected as strings, and one bad bundle does not stop the others.
 */
#include "tools/publish/verify/BundleCheck.h"

#include <stdexcept>

#include "data/chunks/BundleIndex.h"
#include "data/chunks/FrameReader.h"
#include "data/chunks/PackIndex.h"
#include "data/md5.h"
#include "tools/publish/verify/SiteReader.h"

namespace publish {

namespace {

// A body in memory, no longer than limit.
class Bounded : public platform::HttpSink {
public:
    explicit Bounded(uint64_t limit) : limit_(limit) {}
    void Write(const void* data, size_t count) override {
        // Checked before appending, so bytes never exceeds the limit: with limit 10 and 8 bytes
        // held, a 3-byte write throws and none of it is kept.
        if (bytes.size() + count > limit_)
            throw std::runtime_error("more than " + std::to_string(limit_) + " bytes");
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;

private:
    uint64_t limit_;
};

// The file at relative, whole; "" in problem when it came.
std::string Read(const SiteReader& site, const std::string& relative, uint64_t limit, std::string& problem,
                 std::atomic<uint64_t>& bytesRead) {
    Bounded sink(limit);
    Fetched fetched;
    // A fetch that throws, such as a sink going over its limit, is reported as Failed with the
    // exception's text, so callers get one problem string instead of an exception.
    try {
        fetched = site.Fetch(relative, sink);
    } catch (const std::exception& error) {
        fetched.Outcome = FetchOutcome::Failed;
        fetched.Error = error.what();
    }
    // Counted even when the fetch failed, so bytesRead includes partial bodies.
    bytesRead += sink.bytes.size();
    if (fetched.Outcome != FetchOutcome::Read)
        problem = relative + (fetched.Outcome == FetchOutcome::Missing ? " is missing (" : " cannot be read (") +
                  fetched.Error + ")";
    // On a problem the partial body is still returned; callers test problem before using it.
    return std::move(sink.bytes);
}

// "" when member's bytes are its file's pack: read against packs/<md5>.idx, every frame
// decodes, and the chunks make the file of that MD5 and length.
std::string CheckMember(const SiteReader& site, const chunks::BundleMember& member, std::string_view bytes,
                        const std::string& where, std::atomic<uint64_t>& bytesRead) {
    // The pack index is named by the file's MD5 in hex, the same string the decoded content must
    // hash to at the end.
    const std::string digest = chunks::ToHex(member.FileDigest.data(), member.FileDigest.size());
    const std::string indexName = "packs/" + digest + ".idx";
    std::string problem;
    // The cap follows from the file's length, so an index far larger than such a file needs is
    // refused while it is still arriving.
    const std::string indexBytes = Read(site, indexName, chunks::MostPackIndexBytes(member.FileLength), problem, bytesRead);
    if (!problem.empty())
        return where + ": its index " + problem;
    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(indexBytes, indexName);
    } catch (const chunks::PackIndexError& error) {
        return where + ": " + error.what();
    }
    // The member must be the index's whole pack, and the file length must agree with the bundle
    // index's; this ties the single Write below to exactly the bytes the index describes.
    if (index.PackSize != bytes.size() || index.FileSize != member.FileLength)
        return where + ": " + std::to_string(bytes.size()) + " bytes for a file of " + std::to_string(member.FileLength) +
               ", " + indexName + " says " + std::to_string(index.PackSize) + " for " + std::to_string(index.FileSize);
    TDigestContext md5;
    DigestInit(md5);
    const chunks::FrameDecoder decoder = chunks::MakeFrameDecoder();
    // Decodes every chunk from 0 to the last, feeding each decoded chunk to the MD5 as it comes,
    // so the file is never held whole.
    chunks::FrameReader reader(index, 0, index.Chunks.size(), where, *decoder,
                               [&](const uint8_t* data, size_t size) { DigestUpdate(md5, data, size); });
    try {
        reader.Write(bytes.data(), bytes.size());
    } catch (const chunks::FrameError& error) {
        // Returned as the reader words it; the reader was built with where as its name.
        return error.what();
    }
    // The bytes ran out before the last frame: Next is the first chunk not decoded.
    if (!reader.Complete())
        return where + " is cut short: chunk " + std::to_string(reader.Next()) + " of " +
               std::to_string(index.Chunks.size()) + " is missing";
    const std::string got = DigestToHex(DigestFinal(md5));
    if (got != digest)
        return where + " decodes to other contents than listed (MD5 " + got + ")";
    return "";
}

// "" when member's bytes are exactly its file's pack index, packs/<md5>.idx.
std::string CheckIndexMember(const SiteReader& site, const chunks::BundleMember& member, std::string_view bytes,
                             const std::string& where, std::atomic<uint64_t>& bytesRead) {
    // An index bundle carries copies of the standalone indexes: the member must equal
    // packs/<md5>.idx byte for byte, and that index must then also parse and agree on the file's
    // length.
    const std::string indexName = "packs/" + chunks::ToHex(member.FileDigest.data(), member.FileDigest.size()) + ".idx";
    std::string problem;
    const std::string indexBytes = Read(site, indexName, chunks::MostPackIndexBytes(member.FileLength), problem, bytesRead);
    if (!problem.empty())
        return where + ": its index " + problem;
    if (indexBytes != bytes)
        return where + ": " + std::to_string(bytes.size()) + " bytes that are not " + indexName + "'s " +
               std::to_string(indexBytes.size());
    try {
        if (chunks::ReadPackIndex(indexBytes, indexName).FileSize != member.FileLength)
            return where + ": a file of " + std::to_string(member.FileLength) + " bytes, " + indexName + " says another";
    } catch (const chunks::PackIndexError& error) {
        return where + ": " + error.what();
    }
    return "";
}

}  // namespace

std::vector<std::string> CheckBundles(const SiteReader& site, const std::string& indexDigest,
                                      const std::set<std::string>& listed, std::atomic<uint64_t>& bytesRead,
                                      size_t& bundles, chunks::BundleSet set) {
    // Reset first, so an early return still reports zero bundles checked.
    bundles = 0;
    // The digest becomes part of a file name, so it must be 64 lowercase hex characters before
    // anything is fetched.
    if (!chunks::IsSha256Hex(indexDigest))
        return {"files.lst: the settings' " + std::string(chunks::BundleSetting(set)) + " \"" + indexDigest +
                "\" is no SHA-256 in lowercase hex"};
    const std::string indexName = "packs/" + chunks::BundleIndexFileName(indexDigest);
    std::string problem;
    // As large as an index of 2^20 small files: far above any real one.
    const std::string bytes = Read(site, indexName, 80u << 20, problem, bytesRead);
    if (!problem.empty())
        return {problem};
    // The index is parsed only after its bytes hash to the digest the list carries.
    if (chunks::Sha256Hex(bytes) != indexDigest)
        return {indexName + ": its SHA-256 is " + chunks::Sha256Hex(bytes) + ", not the list's"};
    chunks::BundleIndex index;
    try {
        index = chunks::ReadBundleIndex(bytes, indexName);
    } catch (const chunks::BundleIndexError& error) {
        return {error.what()};
    }
    std::vector<std::string> problems;
    // next walks Members once across all bundles, which expects each bundle's members to sit
    // together, in bundle order. For bundle 0 with members 0 to 2 and bundle 1 with members 3 and
    // 4, first and next become 0 and 3, then 3 and 5.
    size_t next = 0;
    for (size_t b = 0; b < index.Bundles.size(); ++b) {
        const std::string digest = chunks::ToHex(index.Bundles[b].Digest.data(), index.Bundles[b].Digest.size());
        const std::string name = "packs/" + chunks::BundleFileName(digest);
        size_t first = next;
        // Advanced before the bundle is read, so a bundle that fails below skips its members and
        // the scan keeps its place.
        while (next < index.Members.size() && index.Members[next].Bundle == b)
            ++next;
        // Counted whether or not the bundle passes.
        ++bundles;
        problem.clear();
        const std::string bundle = Read(site, name, chunks::BundleSizeLimit, problem, bytesRead);
        // Length first, then SHA-256 against the digest in the bundle's own name; only the first
        // mismatch is reported.
        if (problem.empty() && bundle.size() != index.Bundles[b].Length)
            problem = name + ": " + std::to_string(bundle.size()) + " bytes, the index says " +
                      std::to_string(index.Bundles[b].Length);
        if (problem.empty() && chunks::Sha256Hex(bundle) != digest)
            problem = name + ": its SHA-256 is " + chunks::Sha256Hex(bundle) + ", not its name";
        if (!problem.empty()) {
            problems.push_back(problem);
            continue;
        }
        for (size_t m = first; m < next; ++m) {
            const chunks::BundleMember& member = index.Members[m];
            const std::string md5 = chunks::ToHex(member.FileDigest.data(), member.FileDigest.size());
            const std::string where = name + ": member " + std::to_string(m) + " (" + md5 + ")";
            // A member whose file the list does not name is reported and not decoded.
            if (!listed.count(md5)) {
                problems.push_back(where + " is no listed file's");
                continue;
            }
            // A view into the bundle's buffer, so each member is checked without a copy.
            const std::string_view bytes = std::string_view(bundle).substr(member.Offset, member.PackLength);
            // set decides what a member must be: a pack that decodes to its file, or a copy of the
            // file's pack index.
            const std::string bad = set == chunks::BundleSet::Packs ? CheckMember(site, member, bytes, where, bytesRead)
                                                                     : CheckIndexMember(site, member, bytes, where, bytesRead);
            if (!bad.empty())
                problems.push_back(bad);
        }
    }
    return problems;
}

}  // namespace publish
