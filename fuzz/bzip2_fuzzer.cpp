// Archive extraction against libbz2's own one-shot decoder: an archive that ExtractFile, the
// decompressing stream read in odd steps or the block-parallel decoder takes must decode to
// exactly what BZ2_bzBuffToBuffDecompress gives; one they refuse must be refused by libbz2 too,
// or hold data after the end of its stream (which libbz2's one-shot call ignores and we do not).
#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/File.h"
#include "tests/support/BZip2.h"
#include "update/unpack/DecodeThreads.h"
#include "update/run/GetFilesThr.h"
#include "update/unpack/ParallelBunzip.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

// Larger outputs are skipped: they cost time and show nothing new.
constexpr unsigned int OutputLimit = 8u << 20;

struct Reference {
    bool skip = false;
    bool accepts = false;  // one whole stream and nothing after it
    std::string output;
    int code = 0;
};

// Where libbz2, fed all of data, reports the end of the stream: the stream's length.
size_t StreamLength(const std::string& data) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        fuzz_support::Fail("libbz2 does not start");
    static std::vector<char> sink(1 << 16);
    stream.next_in = const_cast<char*>(data.data());
    stream.avail_in = static_cast<unsigned int>(data.size());
    int rc;
    do {
        stream.next_out = sink.data();
        stream.avail_out = static_cast<unsigned int>(sink.size());
        rc = BZ2_bzDecompress(&stream);
    } while (rc == BZ_OK && stream.avail_out == 0);
    const size_t consumed = data.size() - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    return rc == BZ_STREAM_END ? consumed : data.size() + 1;
}

Reference Decode(const std::string& data) {
    Reference reference;
    // Kept from run to run: fresh pages for every input cost more than the decoding.
    static std::vector<char> output(OutputLimit);
    unsigned int length = OutputLimit;
    reference.code = BZ2_bzBuffToBuffDecompress(output.data(), &length, const_cast<char*>(data.data()),
                                                static_cast<unsigned int>(data.size()), 0, 0);
    if (reference.code == BZ_OUTBUFF_FULL) {
        reference.skip = true;
        return reference;
    }
    reference.accepts = reference.code == BZ_OK && StreamLength(data) == data.size();
    if (reference.code == BZ_OK)
        reference.output.assign(output.data(), length);
    return reference;
}

std::string Outcome(bool accepted, const Reference& reference) {
    return std::string(accepted ? "accepted" : "refused") + " where libbz2 gives code " +
           std::to_string(reference.code) + (reference.code == BZ_OK && !reference.accepts ? " with data after the stream" : "");
}

// ExtractFile over an older target: a taken archive replaces it with libbz2's output, a refused
// one leaves it; either way only the target is left in the folder.
void CheckExtractFile(const std::string& data, const Reference& reference) {
    const std::string folder = fuzz_support::ScratchDir() + "/extract";
    fuzz_support::ResetFolder(folder);
    const std::string target = folder + "/file.bin";
    const std::string archive = target + ".bz2";
    const std::string old = "the older contents";
    fuzz_support::WriteFile(target, old);
    fuzz_support::WriteFile(archive, data);

    fuzz_support::IgnoringView view;
    fuzz_support::InlineMailbox mailbox;
    GFilesThread worker(view, mailbox);
    bool accepted = true;
    std::string error;
    try {
        worker.ExtractFile(archive, target);
    } catch (const std::exception& e) {
        accepted = false;
        error = e.what();
    }
    Require(accepted == reference.accepts, "ExtractFile " + Outcome(accepted, reference) + (error.empty() ? "" : ": " + error));
    const std::string contents = fuzz_support::ReadFile(target);
    if (accepted)
        Require(contents == reference.output, "ExtractFile wrote " + std::to_string(contents.size()) +
                                                  " bytes that differ from libbz2's " +
                                                  std::to_string(reference.output.size()));
    else
        Require(contents == old, "a refused archive changed the target: " + error);
    const std::vector<std::string> left = fuzz_support::ListFolder(folder);
    std::string names;
    for (const std::string& name : left)
        names += " " + Quote(name);
    Require(left == std::vector<std::string>{"file.bin"}, "the folder holds" + names + " after ExtractFile");
}

// The decompressing stream read in steps of changing sizes gives the same bytes.
void CheckStream(const std::string& data, const Reference& reference) {
    const std::string path = fuzz_support::ScratchDir() + "/stream.bz2";
    fuzz_support::WriteFile(path, data);
    static const size_t steps[] = {1, 7, 500, 4096, 65536, 1 << 20};
    std::string output;
    bool accepted = false;
    std::string error;
    try {
        platform::File file(path, platform::File::Mode::ReadDenyWrite);
        TBZDecompressionStream stream(file);
        static std::vector<char> buffer(1 << 20);
        for (size_t i = data.empty() ? 0 : static_cast<unsigned char>(data.back());; ++i) {
            const size_t got = stream.Read(buffer.data(), steps[i % 6]);
            if (got == 0)
                break;
            output.append(buffer.data(), got);
            Require(output.size() <= reference.output.size() || !reference.accepts,
                    "the stream gives more bytes than libbz2");
        }
        accepted = stream.StreamEnded();
    } catch (const std::exception& e) {
        error = e.what();
    }
    Require(accepted == reference.accepts, "the stream " + Outcome(accepted, reference) + (error.empty() ? "" : ": " + error));
    if (accepted)
        Require(output == reference.output, "the stream's bytes differ from libbz2's");
}

// The block-parallel decoder, fed in pieces of changing sizes, on the caller's thread and on
// two decoding threads: the same verdict and bytes as libbz2.
void CheckParallel(const std::string& data, const Reference& reference, DecodeThreads* threads) {
    static const size_t pieces[] = {1, 13, 4096, 65536};
    std::string output;
    bool accepted = false;
    std::string error;
    try {
        ParallelBunzip bunzip("fuzz.bz2", [&](const char* bytes, size_t size) { output.append(bytes, size); }, threads);
        size_t i = data.empty() ? 0 : static_cast<unsigned char>(data[0]);
        for (size_t at = 0; at < data.size(); ++i) {
            const size_t piece = std::min(pieces[i % 4], data.size() - at);
            bunzip.Feed(data.data() + at, piece);
            at += piece;
        }
        bunzip.Finish();
        accepted = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    const std::string where = threads ? "ParallelBunzip on threads " : "ParallelBunzip ";
    Require(accepted == reference.accepts, where + Outcome(accepted, reference) + (error.empty() ? "" : ": " + error));
    if (accepted)
        Require(output == reference.output, where + "gave " + std::to_string(output.size()) +
                                                " bytes that differ from libbz2's " +
                                                std::to_string(reference.output.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const Reference reference = Decode(archive);
    if (reference.skip)
        return 0;
    CheckExtractFile(archive, reference);
    CheckStream(archive, reference);
    CheckParallel(archive, reference, nullptr);
    static DecodeThreads threads(2);
    CheckParallel(archive, reference, &threads);
    return 0;
}
