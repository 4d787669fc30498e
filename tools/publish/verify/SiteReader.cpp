/*
 * Serves a published site's files to sinks from either a local folder or an HTTP base, chosen once
 * in the constructor by the base's scheme. Fetch maps both sources onto the same three outcomes. A
 * sink's StopReading counts as a successful read, so a checker that has seen enough can end the
 * transfer without it counting as a failure.
 */
#include "tools/publish/verify/SiteReader.h"

#include <exception>
#include <vector>

#include "platform/File.h"
#include "platform/Files.h"
#include "tools/publish/verify/StreamCheck.h"

namespace publish {

SiteReader::SiteReader(std::string base)
    : base_(std::move(base)), url_(base_.rfind("http://", 0) == 0 || base_.rfind("https://", 0) == 0) {
    if (url_ && base_.back() != '/')
        base_ += '/';
    if (url_)
        http_ = std::make_unique<platform::HttpSession>();
}

Fetched SiteReader::Fetch(const std::string& relative, platform::HttpSink& sink) const {
    Fetched fetched;
    if (url_) {
        const std::string url = base_ + relative;
        platform::HttpResult result;
        try {
            result = http_->Get(url, sink);
        } catch (const StopReading&) {
            fetched.Outcome = FetchOutcome::Read;  // the sink has what it needs
            return fetched;
        }
        if (result.Ok)
            fetched.Outcome = FetchOutcome::Read;
        else {
            // Only 404 and 410 mean the file is absent; every other failed request counts as
            // Failed.
            fetched.Outcome = result.Status == 404 || result.Status == 410 ? FetchOutcome::Missing : FetchOutcome::Failed;
            fetched.Error = result.Error;
        }
        return fetched;
    }
    std::string path = base_ + platform::PathSeparator + relative;
    // Checked before opening, so a missing file reports Missing and not a failed open.
    if (!platform::FileExists(path)) {
        fetched.Outcome = FetchOutcome::Missing;
        fetched.Error = "no file " + path;
        return fetched;
    }
    try {
        platform::File file(path, platform::File::Mode::ReadDenyWrite);
        // The sink gets the total size before any bytes.
        sink.Begin(static_cast<int64_t>(file.Size()));
        // Read in 1 MiB pieces; a read of zero bytes ends the loop at the end of the file.
        std::vector<char> buffer(1 << 20);
        while (const size_t got = file.Read(buffer.data(), buffer.size()))
            sink.Write(buffer.data(), got);
        fetched.Outcome = FetchOutcome::Read;
    } catch (const StopReading&) {
        fetched.Outcome = FetchOutcome::Read;
    } catch (const std::exception& error) {
        // Outcome keeps its default, Failed, with the exception's text.
        fetched.Error = error.what();
    }
    return fetched;
}

}  // namespace publish
