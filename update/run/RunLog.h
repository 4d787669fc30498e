#pragma once
// "torvane.log" in the game folder: what each run did, for the player and the server's support
// when a run ends on "Update Failed". The last few runs are kept and the file stays small. No
// secret reaches it: URLs are written without user name, password or query. Safe from any
// thread. A log that cannot be written is given up quietly: it must never fail a run.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/File.h"

class RunLog {
public:
    static constexpr const char* FileName = "torvane.log";

    struct Limits {
        size_t KeptRuns = 5;            // this run included
        uint64_t MaxBytes = 256 * 1024; // the whole file
    };

    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Starts this run's part of the log at path, headed by the time (Unix seconds, written as
    // UTC) and what runs; the oldest runs go first so that the limits hold. Until Open, and
    // after Close, every record is dropped.
    void Open(const std::string& path, int64_t unixNow, const std::string& heading, const Limits& limits);
    void Close();
    bool IsOpen() const;

    void BaseUrl(const std::string& url);
    // Which host served the run's requests; a line only when it changes.
    void ServedBy(const std::string& host);
    // A request or a file that failed, naming its URL or file and the HTTP status or error.
    void Failed(const std::string& reason);
    // The outcome of the list's signature check, with why it failed.
    void Signature(const std::string& outcome);
    void Replaced(const std::string& path);
    void Note(const std::string& text);
    // The run's last line: its final status.
    void Ended(const std::string& status);

private:
    void Write(const std::string& line);
    // With mutex_ held; last: the final status, which has room kept for it.
    void WriteLocked(const std::string& line, bool last);

    mutable std::mutex mutex_;
    std::optional<platform::File> file_;
    uint64_t room_ = 0;  // bytes this run may still write
    bool full_ = false;
    std::string servedBy_;
};

// The text with every URL in it stripped of a user name and password and of its query and
// fragment: what may go into a log.
std::string LoggedText(const std::string& text);

// Unix seconds as "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcTime(int64_t unixSeconds);

// The end of the earlier log at path: its last maxBytes, less the line they begin inside of. A
// longer log is never read whole. IoError naming path unless it is a regular file of its own
// (a link there is not followed, a pipe not waited on).
std::string EarlierLogTail(const std::string& path, uint64_t maxBytes);

// The newest runs of an earlier log's text (runs begin with a line starting RunHeading) that
// together hold at most maxBytes, at most keptRuns of them.
std::string KeptRuns(const std::string& text, size_t keptRuns, uint64_t maxBytes);

inline constexpr char RunHeading[] = "== ";
