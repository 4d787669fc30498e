#include "update/fetch/PackFetch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "platform/OrderedPool.h"
#include "update/fetch/BoundedBody.h"
#include "update/fetch/FetchArchive.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackPlan.h"

namespace update {

namespace {

// Passes a range's body on only when the server answered with exactly that range.
class RangeCheck : public platform::HttpSink {
public:
    RangeCheck(platform::HttpSink& inner, const PackRange& range, bool whole, const std::string& url,
               std::atomic<uint64_t>& received)
        : inner_(inner), range_(range), whole_(whole), url_(url), received_(received) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.RangeStart != static_cast<int64_t>(range_.Offset) && !(answer.Status == 200 && range_.Offset == 0 && whole_))
            throw PackFetchError(url_ + ": the server did not send the bytes from " + std::to_string(range_.Offset) +
                                 " asked for (status " + std::to_string(answer.Status) + ")");
    }
    void Write(const void* data, size_t count) override {
        received_ += count;
        inner_.Write(data, count);
    }

private:
    platform::HttpSink& inner_;
    const PackRange& range_;
    const bool whole_;
    const std::string& url_;
    std::atomic<uint64_t>& received_;
};

// Tells how far a range streamed into the assembly got, as its bytes pass.
class Reporting : public platform::HttpSink {
public:
    Reporting(platform::HttpSink& inner, const std::function<void()>& report) : inner_(inner), report_(report) {}
    void Write(const void* data, size_t count) override {
        inner_.Write(data, count);
        report_();
    }

private:
    platform::HttpSink& inner_;
    const std::function<void()>& report_;
};

// From a server that sends ranges one at a time, they go a few at a time side by side instead.
// Cut into pieces of at most PieceBytes, what waits in memory for the assembly stays small.
constexpr unsigned RangesAtOnce = 3;
constexpr uint64_t PieceBytes = 1u << 20;

// A piece of the plan's range Of.
struct Piece {
    PackRange Bytes;
    size_t Of;
};

// The plan's ranges from first on, cut at chunk boundaries into pieces of at most PieceBytes (or
// one chunk).
std::vector<Piece> Pieces(const chunks::PackIndex& index, const std::vector<PackRange>& ranges, size_t first) {
    std::vector<Piece> pieces;
    for (size_t r = first; r < ranges.size(); ++r) {
        const PackRange& range = ranges[r];
        PackRange piece{range.Offset, 0, range.FirstChunk, 0};
        for (size_t c = range.FirstChunk; c < range.FirstChunk + range.Chunks; ++c) {
            const uint64_t length = index.Chunks[c].PackLength;
            if (piece.Chunks > 0 && piece.Length + length > PieceBytes) {
                pieces.push_back({piece, r});
                piece = {piece.Offset + piece.Length, 0, c, 0};
            }
            piece.Length += length;
            ++piece.Chunks;
        }
        pieces.push_back({piece, r});
    }
    return pieces;
}

// A server answered a request of several ranges otherwise than in parts.
struct NotInParts {};

// The parts of one request of several ranges, the plan's ranges from first on, each into the
// assembly as it comes.
class PartsToAssembly : public platform::HttpSink {
public:
    PartsToAssembly(PackRangeSinks& ranges, size_t first, const std::function<void()>& report,
                    std::atomic<uint64_t>& received)
        : ranges_(ranges), first_(first), report_(report), received_(received) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        // Nothing of it reached the assembly yet: the ranges can still go one at a time.
        if (!answer.Parts)
            throw NotInParts();
    }
    void BeginPart(size_t index) override { part_ = &ranges_.Range(first_ + index); }
    void Write(const void* data, size_t count) override {
        received_ += count;
        payload_ += count;
        part_->Write(data, count);
        report_();
    }
    // The parts' bytes so far.
    uint64_t Payload() const { return payload_; }

private:
    PackRangeSinks& ranges_;
    const size_t first_;
    const std::function<void()>& report_;
    std::atomic<uint64_t>& received_;
    platform::HttpSink* part_ = nullptr;
    uint64_t payload_ = 0;
};

// The whole pack's answer, passed on only when it is the whole of it; counted as it passes and
// told to progress against the length the server announced.
class WholeAnswer : public platform::HttpSink {
public:
    WholeAnswer(platform::HttpSink& inner, const std::string& url, const PackProgress& progress)
        : inner_(inner), url_(url), progress_(progress) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.Status != 200)
            throw PackFetchError(url_ + ": the server did not send the whole pack (status " +
                                 std::to_string(answer.Status) + ")");
        announced_ = answer.Length > 0 ? static_cast<uint64_t>(answer.Length) : 0;
    }
    void Write(const void* data, size_t count) override {
        received += count;
        inner_.Write(data, count);
        if (progress_)
            progress_(received, announced_);
    }

    uint64_t received = 0;

private:
    platform::HttpSink& inner_;
    const std::string& url_;
    const PackProgress& progress_;
    uint64_t announced_ = 0;
};

// A file with no old copy: its whole pack in one request (or as prefetched), no index.
PackFetchResult FromWholePack(platform::HttpSession& session, const std::string& packUrl, const std::string& digest,
                              const std::string& workingPath, const PackProgress& progress, uint64_t sizeLimit,
                              std::optional<std::string> packBytes) {
    PackFetchResult result;
    AssembleWholePack(
        [&](platform::HttpSink& sink) {
            if (packBytes) {
                sink.Write(packBytes->data(), packBytes->size());
                result.Fetched = packBytes->size();
                if (progress)
                    progress(result.Fetched, result.Fetched);
                return;
            }
            WholeAnswer answer(sink, packUrl, progress);
            const platform::HttpResult got = session.Get(packUrl, answer);
            result.Fetched = answer.received;
            if (!got.Ok)
                throw PackFetchError(got.Error.empty() ? "cannot fetch " + packUrl : got.Error,
                                     HostUnreachable(session, got));
        },
        sizeLimit, chunks::MostPackBytes(sizeLimit), packUrl, workingPath, digest);
    return result;
}

}  // namespace

bool RefusesRanges(const platform::HttpResult& result) {
    return result.Outcome == platform::HttpOutcome::Refused &&
           (result.Status == 400 || result.Status == 416 || result.Status == 431 || result.Status == 501);
}

bool IsPackName(const std::string& digest) {
    return digest.size() == 32 &&
           std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool HasOldCopy(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 &&
           !error;
}

uint64_t PackIndexLimit(uint64_t sizeLimit) { return std::min(MaxPackIndexSize, chunks::MostPackIndexBytes(sizeLimit)); }

std::string PacksFolder(const UpdateHosts& hosts, size_t index) {
    std::vector<bool> tried;
    const size_t host = hosts.Next(index, tried);
    return host == UpdateHosts::None ? std::string() : hosts.Base(host) + "packs/";
}

PackFetchResult FetchFromPack(platform::HttpSession& session, const std::string& packsUrl, const std::string& digest,
                              const std::string& oldPath, const std::string& workingPath,
                              const PackProgress& progress, uint64_t sizeLimit,
                              std::optional<std::string> indexBytes, std::optional<std::string> packBytes,
                              MemoryBudget* budget) {
    const std::string indexUrl = packsUrl + digest + ".idx";
    const std::string packUrl = packsUrl + digest + ".zst";
    // Missing or empty, the old copy has no chunk to give: the index would be a round trip
    // for nothing.
    if (!HasOldCopy(oldPath))
        return FromWholePack(session, packUrl, digest, workingPath, progress, sizeLimit, std::move(packBytes));
    packBytes.reset();
    PackFetchResult result;
    const uint64_t indexLimit = PackIndexLimit(sizeLimit);
    if (indexBytes && indexBytes->size() > indexLimit)
        throw PackFetchError("bad pack index " + indexUrl + ": more than " + std::to_string(indexLimit) + " bytes");
    // Counts against the budget until the index is read and gone.
    BudgetHold indexHold;
    if (!indexBytes) {
        BoundedBody indexSink(indexLimit, "bad pack index " + indexUrl + ": more than " + std::to_string(indexLimit) +
                                              " bytes", budget);
        const platform::HttpResult got = session.Get(indexUrl, indexSink);
        if (!got.Ok)
            throw PackFetchError(got.Error.empty() ? "cannot fetch " + indexUrl : got.Error,
                                 HostUnreachable(session, got));
        indexBytes = std::move(indexSink.bytes);
        indexHold = std::move(indexSink.hold);
    }
    result.Fetched += indexBytes->size();
    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(*indexBytes, indexUrl);
    } catch (const chunks::PackIndexError& error) {
        throw PackFetchError(error.what());
    }
    indexBytes.reset();
    indexHold.Release();
    if (index.FileSize > sizeLimit)
        throw PackFetchError("bad pack index " + indexUrl + ": a file of " + std::to_string(index.FileSize) +
                             " bytes, more than the " + std::to_string(sizeLimit) + " its listed size allows");

    // Cut the way the index says its file was (one of the chunkings publishers write).
    std::vector<chunks::ChunkInfo> old;
    chunks::CutFile(
        oldPath, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { old.push_back(chunk); }, index.Params);
    const PackPlan plan = PlanPackFetch(index, old);
    result.Reused = plan.ReusedBytes;
    const bool wholePack = plan.Ranges.size() == 1 && plan.Ranges[0].Offset == 0 && plan.Ranges[0].Length == index.PackSize;
    std::atomic<uint64_t> packReceived{0};
    const std::function<void()> report = [&] {
        if (progress)
            progress(packReceived, plan.FetchBytes);
    };
    const auto get = [&](const PackRange& range, platform::HttpSink& sink) {
        RangeCheck check(sink, range, wholePack, packUrl, packReceived);
        platform::HttpRequest request;
        request.Url = packUrl;
        // The whole pack is one plain request; a server that sends all of it for a range
        // starting at 0 is taken at its word too.
        if (!wholePack) {
            request.RangeStart = static_cast<int64_t>(range.Offset);
            request.RangeEnd = static_cast<int64_t>(range.Offset + range.Length - 1);
        }
        const platform::HttpResult fetched = session.Get(request, check);
        if (!fetched.Ok)
            throw PackFetchError(fetched.Error.empty() ? "cannot fetch " + packUrl : fetched.Error,
                                 HostUnreachable(session, fetched));
    };
    const std::string reused = old.empty() ? "" : oldPath;

    // ranges[first, first + count) in one request, each part into the assembly as it comes;
    // false when the server does not send them as parts, and nothing came of it.
    const auto getParts = [&](PackRangeSinks& ranges, size_t first, size_t count) {
        platform::HttpRequest request;
        request.Url = packUrl;
        for (size_t k = first; k < first + count; ++k) {
            const PackRange& range = plan.Ranges[k];
            request.Ranges.push_back({static_cast<int64_t>(range.Offset), static_cast<int64_t>(range.Offset + range.Length - 1)});
        }
        PartsToAssembly parts(ranges, first, report, packReceived);
        platform::HttpResult fetched;
        try {
            fetched = session.Get(request, parts);
        } catch (const NotInParts&) {
            return false;
        }
        if (RefusesRanges(fetched))
            return false;
        if (!fetched.Ok)
            throw PackFetchError(fetched.Error.empty() ? "cannot fetch " + packUrl : fetched.Error,
                                 HostUnreachable(session, fetched));
        // The parts' heads and the lines between them came over the line too.
        if (fetched.BodyBytes > parts.Payload())
            packReceived += fetched.BodyBytes - parts.Payload();
        report();
        return true;
    };
    // The plan's ranges from first on, one range to a request: streamed into the assembly when
    // one request brings them all, else a few side by side.
    const auto getOneByOne = [&](PackRangeSinks& ranges, size_t first) {
        const std::vector<Piece> pieces = wholePack ? std::vector<Piece>{{plan.Ranges[0], 0}}
                                                    : Pieces(index, plan.Ranges, first);
        if (pieces.size() == 1) {
            Reporting reporting(ranges.Range(pieces[0].Of), report);
            get(pieces[0].Bytes, reporting);
            return;
        }
        OrderedPool<std::string> sideBySide(pieces.size(), RangesAtOnce, 2 * RangesAtOnce, [&](size_t k) {
            const PackRange& piece = pieces[k].Bytes;
            BoundedBody buffer(piece.Length, packUrl + ": more bytes than the range of " + std::to_string(piece.Length) +
                                                 " from " + std::to_string(piece.Offset));
            get(piece, buffer);
            return std::move(buffer.bytes);
        });
        platform::HttpSink* sink = nullptr;
        for (size_t k = 0; k < pieces.size(); ++k) {
            if (k == 0 || pieces[k].Of != pieces[k - 1].Of)
                sink = &ranges.Range(pieces[k].Of);
            const std::string bytes = sideBySide.Take();
            sink->Write(bytes.data(), bytes.size());
            report();
        }
    };
    AssemblePackStreamed(
        index, plan, reused,
        [&](PackRangeSinks& ranges) {
            size_t next = 0;  // the first range not asked for yet
            // A plan of one range asks for it alone.
            while (plan.Ranges.size() - next >= 2 && session.TakesRanges(packUrl)) {
                // Requests of about as many ranges each, so that none is left with one alone.
                const size_t left = plan.Ranges.size() - next;
                const size_t requests = (left + RangesPerRequest - 1) / RangesPerRequest;
                const size_t count = (left + requests - 1) / requests;
                if (!getParts(ranges, next, count)) {
                    session.OneRangeAtATime(packUrl);
                    break;
                }
                next += count;
            }
            if (next < plan.Ranges.size())
                getOneByOne(ranges, next);
        },
        packUrl, workingPath, digest);
    result.Fetched += packReceived;
    return result;
}

}  // namespace update
