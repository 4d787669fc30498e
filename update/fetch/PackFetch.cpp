#include "update/fetch/PackFetch.h"

#include <filesystem>

#include "data/chunks/PackIndex.h"
#include "data/chunks/StreamChunker.h"
#include "update/fetch/PackAssembly.h"
#include "update/fetch/PackPlan.h"

namespace update {

namespace {

// Far above the index of any real file (32 bytes per 64 KiB chunk).
constexpr size_t MaxIndexSize = 64u << 20;

class IndexSink : public platform::HttpSink {
public:
    explicit IndexSink(const std::string& url) : url_(url) {}
    void Write(const void* data, size_t count) override {
        if (bytes.size() + count > MaxIndexSize)
            throw PackFetchError("bad pack index " + url_ + ": more than " + std::to_string(MaxIndexSize) + " bytes");
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;

private:
    std::string url_;
};

// Passes a range's body on only when the server answered with exactly that range.
class RangeCheck : public platform::HttpSink {
public:
    RangeCheck(platform::HttpSink& inner, const PackRange& range, const std::string& url, uint64_t& fetched,
               const std::function<void()>& received)
        : inner_(inner), range_(range), url_(url), fetched_(fetched), received_(received) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.RangeStart != static_cast<int64_t>(range_.Offset) && !(answer.Status == 200 && range_.Offset == 0 && whole_))
            throw PackFetchError(url_ + ": the server did not send the bytes from " + std::to_string(range_.Offset) +
                                 " asked for (status " + std::to_string(answer.Status) + ")");
    }
    void Write(const void* data, size_t count) override {
        fetched_ += count;
        inner_.Write(data, count);
        if (received_)
            received_();
    }
    bool whole_ = false;

private:
    platform::HttpSink& inner_;
    const PackRange& range_;
    std::string url_;
    uint64_t& fetched_;
    const std::function<void()>& received_;
};

}  // namespace

PackFetchResult FetchFromPack(platform::HttpSession& session, const std::string& packsUrl, const std::string& digest,
                              const std::string& oldPath, const std::string& workingPath,
                              const PackProgress& progress) {
    PackFetchResult result;
    const std::string indexUrl = packsUrl + digest + ".idx";
    const std::string packUrl = packsUrl + digest + ".zst";
    IndexSink indexSink(indexUrl);
    const platform::HttpResult got = session.Get(indexUrl, indexSink);
    if (!got.Ok)
        throw PackFetchError(got.Error.empty() ? "cannot fetch " + indexUrl : got.Error);
    result.Fetched += indexSink.bytes.size();
    chunks::PackIndex index;
    try {
        index = chunks::ReadPackIndex(indexSink.bytes, indexUrl);
    } catch (const chunks::PackIndexError& error) {
        throw PackFetchError(error.what());
    }

    std::vector<chunks::ChunkInfo> old;
    std::error_code error;
    if (!oldPath.empty() && index.Params == chunks::DefaultChunkParams && std::filesystem::is_regular_file(oldPath, error))
        chunks::CutFile(oldPath, [&](const chunks::ChunkInfo& chunk, const uint8_t*) { old.push_back(chunk); });
    const PackPlan plan = PlanPackFetch(index, old);
    result.Reused = plan.ReusedBytes;
    const bool wholePack = plan.Ranges.size() == 1 && plan.Ranges[0].Offset == 0 && plan.Ranges[0].Length == index.PackSize;
    uint64_t packReceived = 0;
    const std::function<void()> received = [&] {
        if (progress)
            progress(packReceived, plan.FetchBytes);
    };

    AssemblePack(
        index, plan, old.empty() ? "" : oldPath,
        [&](const PackRange& range, platform::HttpSink& sink) {
            RangeCheck check(sink, range, packUrl, packReceived, received);
            platform::HttpRequest request;
            request.Url = packUrl;
            // The whole pack is one plain request; a server that sends all of it for a range
            // starting at 0 is taken at its word too.
            check.whole_ = wholePack;
            if (!wholePack) {
                request.RangeStart = static_cast<int64_t>(range.Offset);
                request.RangeEnd = static_cast<int64_t>(range.Offset + range.Length - 1);
            }
            const platform::HttpResult fetched = session.Get(request, check);
            if (!fetched.Ok)
                throw PackFetchError(fetched.Error.empty() ? "cannot fetch " + packUrl : fetched.Error);
        },
        packUrl, workingPath, digest);
    result.Fetched += packReceived;
    return result;
}

}  // namespace update
