// Assembling a file from its pack, against the file itself: the input makes a file and an old
// copy of it, packs the file as the publisher does, then may damage the index, the pack, what
// the server sends or the old copy. AssemblePack must either raise PackFetchError and leave no
// working file, or write exactly the file; with nothing damaged it must write the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/chunks/GearTable.h"
#include "data/chunks/PackFrames.h"
#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "data/md5.h"
#include "fuzz/FuzzSupport.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackPlan.h"

using fuzz_support::Require;

namespace {

// Small chunks give many chunks per file at little cost; the product's own ones come too.
const chunks::ChunkParams Chunkings[] = {
    {64, 256, 1024}, {256, 1024, 4096}, {1024, 4096, 16384}, chunks::DefaultChunkParams};
const int Levels[] = {1, 3, 9};
constexpr size_t FileLimit = 256 * 1024;
constexpr size_t PieceLimit = 64 * 1024;

// Bytes with cut points wherever the gear hash finds them, from a seed of the input.
std::string Noise(uint64_t seed, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i += 8) {
        const uint64_t value = chunks::SplitMix64Next(seed);
        std::memcpy(&bytes[i], &value, std::min<size_t>(8, length - i));
    }
    return bytes;
}

// Literal bytes of the input, noise, or a copy of what is already there (chunks that repeat).
std::string Piece(FuzzedDataProvider& input, const std::string& sofar) {
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return input.ConsumeRandomLengthString(512);
    case 1:
        return Noise(input.ConsumeIntegral<uint32_t>(), input.ConsumeIntegralInRange<size_t>(0, PieceLimit));
    default: {
        const size_t from = input.ConsumeIntegralInRange<size_t>(0, sofar.size());
        return sofar.substr(from, input.ConsumeIntegralInRange<size_t>(0, PieceLimit));
    }
    }
}

std::string MakeFile(FuzzedDataProvider& input) {
    std::string file;
    const int pieces = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < pieces && file.size() < FileLimit; ++i)
        file += Piece(input, file);
    file.resize(std::min(file.size(), FileLimit));
    return file;
}

// The file with bytes inserted, deleted and overwritten at a few spots, as a patch edits it.
std::string Edited(FuzzedDataProvider& input, std::string file) {
    const int edits = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < edits; ++i) {
        const size_t at = input.ConsumeIntegralInRange<size_t>(0, file.size());
        const size_t length = input.ConsumeIntegralInRange<size_t>(0, 4096);
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            file.insert(at, Piece(input, file));
            break;
        case 1:
            file.erase(at, length);
            break;
        default:
            file.replace(at, std::min(length, file.size() - at), Noise(input.ConsumeIntegral<uint32_t>(), length));
            break;
        }
    }
    file.resize(std::min(file.size(), FileLimit));
    return file;
}

std::string MakeOldCopy(FuzzedDataProvider& input, const std::string& file, bool& exists) {
    exists = true;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        exists = false;
        return "";
    case 1:
        return file;
    case 2:
        return Edited(input, file);
    default:
        return MakeFile(input);
    }
}

// The pack and index the publisher would write for file.
struct Pack {
    std::string Frames;
    std::string Index;
    chunks::PackIndex Parsed;
};

Pack MakePack(const std::string& file, const chunks::ChunkParams& params, int level) {
    chunks::PackedContents packed = chunks::PackContents(file, level, params);
    Pack pack;
    pack.Frames = std::move(packed.Frames);
    pack.Parsed = std::move(packed.Index);
    pack.Index = chunks::WritePackIndex(pack.Parsed);
    return pack;
}

void Flip(FuzzedDataProvider& input, std::string& bytes) {
    if (bytes.empty())
        return;
    bytes[input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^= static_cast<char>(input.ConsumeIntegralInRange(1, 255));
}

void Truncate(FuzzedDataProvider& input, std::string& bytes) {
    if (!bytes.empty())
        bytes.resize(input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));
}

// Two frames of the pack change places; the index still says where they were.
void SwapFrames(FuzzedDataProvider& input, std::string& frames, const chunks::PackIndex& index) {
    const size_t count = index.Chunks.size();
    size_t a = input.ConsumeIntegralInRange<size_t>(0, count - 1);
    size_t b = input.ConsumeIntegralInRange<size_t>(0, count - 1);
    if (a == b)
        return;
    if (a > b)
        std::swap(a, b);
    const auto& first = index.Chunks[a];
    const auto& second = index.Chunks[b];
    if (second.PackOffset + second.PackLength > frames.size())
        return;
    const std::string x = frames.substr(first.PackOffset, first.PackLength);
    const std::string y = frames.substr(second.PackOffset, second.PackLength);
    std::string between = frames.substr(first.PackOffset + first.PackLength,
                                        second.PackOffset - first.PackOffset - first.PackLength);
    frames.replace(first.PackOffset, second.PackOffset + second.PackLength - first.PackOffset, y + between + x);
}

// How the server answers one range of the plan, or all of them.
enum class Answer { Exact, Shifted, Extra, Other, Fails };

struct Server {
    Answer answer = Answer::Exact;
    size_t which = 0;  // the range it answers so; all of them when beyond the plan's
    size_t shift = 0;
    size_t step = 1;  // bytes per Write
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const chunks::ChunkParams& params = input.PickValueInArray(Chunkings);
    const int level = input.PickValueInArray(Levels);
    const std::string file = MakeFile(input);
    bool hasOld = false;
    const std::string oldBytes = MakeOldCopy(input, file, hasOld);
    const Pack pack = MakePack(file, params, level);

    std::string frames = pack.Frames;
    std::string indexBytes = pack.Index;
    std::string oldLater = oldBytes;  // the old copy as assembly finds it, after it was cut
    Server server;
    server.step = input.ConsumeIntegralInRange<size_t>(1, 1 << 16);
    const int damages = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < damages; ++i) {
        switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0: Flip(input, frames); break;
        case 1: Flip(input, indexBytes); break;
        case 2: Truncate(input, frames); break;
        case 3: Truncate(input, indexBytes); break;
        case 4: SwapFrames(input, frames, pack.Parsed); break;
        case 5: frames += input.ConsumeRandomLengthString(64); break;
        case 6: (input.ConsumeBool() ? Flip : Truncate)(input, oldLater); break;
        default:
            server.answer = static_cast<Answer>(input.ConsumeIntegralInRange(1, 4));
            server.which = input.ConsumeIntegralInRange<size_t>(0, 8);
            server.shift = input.ConsumeIntegralInRange<size_t>(1, 64);
            break;
        }
    }
    const bool intact = frames == pack.Frames && indexBytes == pack.Index && oldLater == oldBytes &&
                        server.answer == Answer::Exact;

    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(indexBytes, "fuzz.idx", params);
    } catch (const chunks::PackIndexError&) {
        Require(!intact, "the publisher's index does not read");
        return 0;  // the run takes the archive
    }

    const std::string folder = fuzz_support::ScratchDir() + "/assembly";
    fuzz_support::ResetFolder(folder);
    const std::string oldPath = folder + "/file.bin";
    const std::string working = folder + "/file.bin.pack";
    std::vector<chunks::ChunkInfo> oldChunks;
    if (hasOld) {
        fuzz_support::WriteFile(oldPath, oldBytes);
        // As the run does: an old copy is cut only with the chunking the index names.
        if (index.Params == params)
            chunks::CutFile(oldPath, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { oldChunks.push_back(chunk); },
                            params);
        if (oldLater != oldBytes)
            fuzz_support::WriteFile(oldPath, oldLater);
    }
    const update::PackPlan plan = update::PlanPackFetch(index, oldChunks);
    if (intact && !hasOld)
        Require(plan.Ranges.size() == 1 && plan.Ranges[0].Offset == 0 && plan.Ranges[0].Length == index.PackSize,
                "without an old copy the plan is not the whole pack in one range");
    if (intact && hasOld && oldBytes == file && !file.empty())
        Require(plan.Ranges.empty(), "an old copy equal to the file still fetches something");

    uint64_t served = 0;
    size_t rangeNumber = 0;
    auto fetch = [&](const update::PackRange& range, platform::HttpSink& sink) {
        const bool odd = server.which >= plan.Ranges.size() || server.which == rangeNumber;
        ++rangeNumber;
        uint64_t from = range.Offset;
        uint64_t length = range.Length;
        if (odd) {
            switch (server.answer) {
            case Answer::Exact: break;
            case Answer::Shifted: from += server.shift; break;
            case Answer::Extra: length += server.shift; break;
            case Answer::Other: from = plan.Ranges[rangeNumber % plan.Ranges.size()].Offset; break;
            case Answer::Fails: throw std::runtime_error("http://127.0.0.1/fuzz.zst: the connection broke");
            }
        }
        const std::string body = from < frames.size() ? frames.substr(from, length) : std::string();
        platform::HttpAnswer answer;
        answer.Status = 206;
        answer.Length = static_cast<int64_t>(body.size());
        answer.RangeStart = static_cast<int64_t>(from);
        sink.BeginAnswer(answer);
        for (size_t at = 0; at < body.size(); at += server.step) {
            const size_t count = std::min(server.step, body.size() - at);
            served += count;
            sink.Write(body.data() + at, count);
        }
    };

    bool made = false;
    std::string error;
    try {
        update::AssemblePack(index, plan, hasOld ? oldPath : "", fetch, "http://127.0.0.1/fuzz.zst", working,
                             BytesDigestHex(file));
        made = true;
    } catch (const update::PackFetchError& e) {
        error = e.what();
    } catch (const std::exception& e) {
        fuzz_support::Fail(std::string("AssemblePack raised something other than PackFetchError: ") + e.what());
    }
    if (made) {
        Require(fuzz_support::ReadFile(working) == file, "the assembled file differs from the packed one");
        if (intact)
            Require(served == plan.FetchBytes, "the plan's ranges are not what was fetched");
    } else {
        Require(!intact, "an undamaged pack was refused: " + error);
        Require(!fuzz_support::Exists(working), "a refused pack left its working file: " + error);
    }
    if (hasOld)
        Require(fuzz_support::ReadFile(oldPath) == oldLater, "the old copy changed");
    return 0;
}
