#pragma once
// "torvane.log" in the game folder: what each run did, for the player and the server's support
// when a run ends on "Update Failed". The last few runs are kept and the file stays small. No
// secret reaches it: URLs are written without user name, password or query. Safe from any
// thread. A log that cannot be written is given up quietly: it must never fail a run.
// A big update does not fill it with a line per file: past the first PerFileLines files, those
// replaced are counted per folder and told in a few lines at the end. Room is kept for the
// failures (the first MaxFailureLines of them, then how many were left out) and for the final
// status, whatever came before them.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/File.h"

class RunLog {
public:
    static constexpr const char* FileName = "torvane.log";

    static constexpr size_t PerFileLines = 200;
    static constexpr size_t MaxFailureLines = 100;
    // Folders told by name at the end; the others together in one line.
    static constexpr size_t FolderLines = 20;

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
    // A file made by copying another local file with the listed bytes, instead of downloading.
    void Copied(const std::string& path, const std::string& from);
    // A file the list dropped, removed because the operator asked for pruning.
    void Removed(const std::string& path);
    void Replaced(const std::string& path);
    // A listed file the game folder did not have, now in place.
    void Added(const std::string& path);
    void Note(const std::string& text);
    // The run's last line: its final status.
    void Ended(const std::string& status);

private:
    // What a line is decides how much of the room kept back it may take.
    enum class Kind {
        Ordinary,  // leaves room for failures, the closing counts and the status
        Failure,   // leaves room for the closing counts and the status
        Closing,   // counts told at the end; leaves room for the status
        Last,      // the final status
    };
    void Write(const std::string& line);
    // With mutex_ held. false when the line found no room.
    bool WriteLocked(const std::string& line, Kind kind);
    // The counts of what was left out, before the status (mutex_ held).
    void WriteClosingCounts();
    // A file replaced or added ("replaced", "added"): a line while there are lines left for
    // files, else one more in its folder's count in byFolder (mutex_ held).
    void FileLine(const char* what, const std::string& path, std::map<std::string, uint64_t>& byFolder);
    // The folder counts of byFolder (mutex_ held).
    void WriteFolderCounts(const char* what, std::map<std::string, uint64_t>& byFolder);

    mutable std::mutex mutex_;
    std::optional<platform::File> file_;
    uint64_t room_ = 0;  // bytes this run may still write
    uint64_t failureRoom_ = 0;  // of room_, kept back for failures
    uint64_t closingRoom_ = 0;  // of room_, kept back for the closing counts
    bool full_ = false;
    std::string servedBy_;
    size_t replacedLines_ = 0;
    // Files replaced past the first PerFileLines, by folder ("textures/", "" for the game folder).
    std::map<std::string, uint64_t> replacedIn_;
    std::map<std::string, uint64_t> addedIn_;  // the same for files added
    size_t failureLines_ = 0;
    uint64_t failuresLeftOut_ = 0;
};

// "1,234,567".
std::string WithThousands(uint64_t number);

// The text with every URL in it stripped of a user name and password and of its query and
// fragment: what may go into a log.
std::string LoggedText(const std::string& text);

// Unix seconds as "YYYY-MM-DD HH:MM:SS UTC", as the list's expiry is shown.
std::string UtcTime(int64_t unixSeconds);

// The end of the earlier log at path: its last maxBytes, less the line they begin inside of. A
// longer log is never read whole. IoError naming path unless it is a regular file of its own
// (a link there is not followed, a pipe not waited on).
std::string EarlierLogTail(const std::string& path, uint64_t maxBytes);

// The newest runs of an earlier log's text (runs begin with a line starting RunHeading) that
// together hold at most maxBytes, at most keptRuns of them.
std::string KeptRuns(const std::string& text, size_t keptRuns, uint64_t maxBytes);

inline constexpr char RunHeading[] = "== ";
