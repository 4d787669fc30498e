#pragma once
// The update server's files as verify reads them: from a published folder, or over http(s)
// from a base URL, the way players' launchers fetch them: over one session, whose connections
// the requests made side by side share.
#include <memory>
#include <string>

#include "platform/Http.h"
#include "platform/HttpSession.h"

namespace publish {

enum class FetchOutcome { Read, Missing, Failed };

struct Fetched {
    FetchOutcome Outcome = FetchOutcome::Failed;
    std::string Error;  // names the file or URL; for Missing and Failed
};

class SiteReader {
public:
    // base: a folder, or a base URL beginning "http://" or "https://".
    explicit SiteReader(std::string base);

    // Hands the file at relative ("/" between folders) to sink, piece by piece; a sink that
    // raises StopReading ends the reading, and the file counts as read. Safe to call from
    // several threads at once.
    Fetched Fetch(const std::string& relative, platform::HttpSink& sink) const;

    const std::string& Base() const { return base_; }
    bool IsUrl() const { return url_; }

private:
    std::string base_;
    bool url_;
    std::unique_ptr<platform::HttpSession> http_;
};

}  // namespace publish
