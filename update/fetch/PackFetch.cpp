#include "update/fetch/PackFetch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "platform/OrderedPool.h"
#include "update/fetch/BoundedBody.h"
#include "update/fetch/BytePipe.h"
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

// Tells how far a range streamed into the assembly got, as its bytes pass; counted, when
// given, counts them.
class Reporting : public platform::HttpSink {
public:
    Reporting(platform::HttpSink& inner, const std::function<void()>& report, std::atomic<uint64_t>* counted = nullptr)
        : inner_(inner), report_(report), counted_(counted) {}
    void Write(const void* data, size_t count) override {
        if (counted_)
            *counted_ += count;
        inner_.Write(data, count);
        report_();
    }

private:
    platform::HttpSink& inner_;
    const std::function<void()>& report_;
    std::atomic<uint64_t>* counted_;
};

// A file's ranges go out a few at a time side by side: one after another, each would cost a
// round trip of its own. Cut into pieces of at most PieceBytes, what waits in memory for the
// assembly stays small.
constexpr unsigned RangesAtOnce = 3;
constexpr uint64_t PieceBytes = 1u << 20;

// The ranges cut at chunk boundaries into pieces of at most PieceBytes (or one chunk).
std::vector<PackRange> Pieces(const chunks::PackIndex& index, const std::vector<PackRange>& ranges) {
    std::vector<PackRange> pieces;
    for (const PackRange& range : ranges) {
        PackRange piece{range.Offset, 0, range.FirstChunk, 0};
        for (size_t c = range.FirstChunk; c < range.FirstChunk + range.Chunks; ++c) {
            const uint64_t length = index.Chunks[c].PackLength;
            if (piece.Chunks > 0 && piece.Length + length > PieceBytes) {
                pieces.push_back(piece);
                piece = {piece.Offset + piece.Length, 0, c, 0};
            }
            piece.Length += length;
            ++piece.Chunks;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// The whole pack asked for on a thread of its own as soon as the file is known, while the index
// comes in beside it: one round trip for both instead of one after the other.
class WholePackStream {
public:
    WholePackStream(platform::HttpSession& session, const std::string& url)
        : url_(url), thread_([this, &session] { Receive(session); }) {}
    ~WholePackStream() {
        pipe_.Close();
        thread_.join();
    }
    WholePackStream(const WholePackStream&) = delete;
    WholePackStream& operator=(const WholePackStream&) = delete;

    // The pack's bytes into sink as they come; raises when they do not all come.
    void DrainInto(platform::HttpSink& sink) {
        std::string bytes;
        while (pipe_.Read(bytes))
            sink.Write(bytes.data(), bytes.size());
        const std::string failure = pipe_.Failure();
        if (!failure.empty())
            throw PackFetchError(failure, unreachable_);
    }

private:
    class PipeSink : public platform::HttpSink {
    public:
        PipeSink(BytePipe& pipe, const std::string& url) : pipe_(pipe), url_(url) {}
        void BeginAnswer(const platform::HttpAnswer& answer) override {
            if (answer.Status != 200)
                throw PackFetchError(url_ + ": the server did not send the whole pack (status " +
                                     std::to_string(answer.Status) + ")");
        }
        void Write(const void* data, size_t count) override { pipe_.Write(data, count); }

    private:
        BytePipe& pipe_;
        const std::string& url_;
    };

    void Receive(platform::HttpSession& session) noexcept {
        std::string failure;
        try {
            PipeSink sink(pipe_, url_);
            const platform::HttpResult got = session.Get(url_, sink);
            if (!got.Ok)
                failure = got.Error.empty() ? "cannot fetch " + url_ : got.Error;
            // Read once the pipe ended, which orders it after this write.
            unreachable_ = HostUnreachable(session, got);
        } catch (const std::exception& error) {
            failure = url_ + ": " + error.what();
        } catch (...) {
            failure = "cannot fetch " + url_;
        }
        pipe_.End(failure);
    }

    static constexpr size_t Waiting = 128u << 10;
    const std::string url_;
    bool unreachable_ = false;
    BytePipe pipe_{Waiting};
    std::thread thread_;
};

}  // namespace

bool IsPackName(const std::string& digest) {
    return digest.size() == 32 &&
           std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
    PackFetchResult result;
    const std::string indexUrl = packsUrl + digest + ".idx";
    const std::string packUrl = packsUrl + digest + ".zst";
    std::error_code error;
    const bool oldCopy = !oldPath.empty() && std::filesystem::is_regular_file(oldPath, error);
    if (packBytes)
        result.Fetched += packBytes->size();
    if (oldCopy)
        packBytes.reset();
    std::optional<WholePackStream> stream;
    if (!oldCopy && !packBytes)
        stream.emplace(session, packUrl);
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

    std::vector<chunks::ChunkInfo> old;
    if (oldCopy && index.Params == chunks::DefaultChunkParams)
        chunks::CutFile(oldPath, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { old.push_back(chunk); });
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

    PackPlan pieces = plan;
    if (!wholePack)
        pieces.Ranges = Pieces(index, plan.Ranges);
    // Where the bytes of the ranges come from: what was prefetched, the stream asked for beside
    // the index, one request streamed into the assembly, or several side by side.
    std::optional<OrderedPool<std::string>> sideBySide;
    FetchPackRange fetch;
    if (packBytes) {
        fetch = [&](const PackRange&, platform::HttpSink& sink) {
            packReceived += packBytes->size();
            sink.Write(packBytes->data(), packBytes->size());
            report();
        };
    } else if (stream) {
        fetch = [&](const PackRange&, platform::HttpSink& sink) {
            Reporting reporting(sink, report, &packReceived);
            stream->DrainInto(reporting);
        };
    } else if (pieces.Ranges.size() <= 1) {
        fetch = [&](const PackRange& range, platform::HttpSink& sink) {
            Reporting reporting(sink, report);
            get(range, reporting);
        };
    } else {
        sideBySide.emplace(pieces.Ranges.size(), RangesAtOnce, 2 * RangesAtOnce, [&](size_t k) {
            const PackRange& piece = pieces.Ranges[k];
            BoundedBody buffer(piece.Length, packUrl + ": more bytes than the range of " + std::to_string(piece.Length) +
                                                 " from " + std::to_string(piece.Offset));
            get(piece, buffer);
            return std::move(buffer.bytes);
        });
        fetch = [&](const PackRange&, platform::HttpSink& sink) {
            const std::string bytes = sideBySide->Take();
            sink.Write(bytes.data(), bytes.size());
            report();
        };
    }
    AssemblePack(index, pieces, reused, fetch, packUrl, workingPath, digest);
    if (!packBytes)
        result.Fetched += packReceived;
    return result;
}

}  // namespace update
