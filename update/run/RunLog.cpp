#include "update/run/RunLog.h"

#include <cctype>
#include <algorithm>
#include <exception>
#include <vector>

#include "data/ListComment.h"
#include "data/ShownText.h"
#include "data/WorkingNames.h"
#include "platform/Files.h"
#include "platform/NewFile.h"

namespace {

const char FullNote[] = "(the rest of this run is left out: the log is full)";
// Kept back for the final status, whatever came before it.
constexpr uint64_t EndReserve = 600;
constexpr size_t LongestLine = 500;
// Of the room past EndReserve: a quarter for failures, a sixteenth for the closing counts.
constexpr uint64_t MostFailureRoom = 64 * 1024;
constexpr uint64_t MostClosingRoom = 4 * 1024;
// Kept by the folder lines for the one that tells the rest.
constexpr uint64_t OtherFoldersLine = 100;

// The folder of a list path as the log names it: "textures/maps/", "" for the game folder.
std::string FolderOf(const std::string& path) {
    const size_t end = path.find_last_of("\\/");
    if (end == std::string::npos)
        return std::string();
    std::string folder = path.substr(0, end + 1);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}

// The end of a URL's host part that starts at from: the first "/", "?", "#", blank or quote.
size_t AuthorityEnd(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != '"' &&
           text[end] != '\'' && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    return end;
}

size_t WordEnd(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    return end;
}

}  // namespace

std::string WithThousands(uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string LoggedText(const std::string& text) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t scheme = text.find("://", at);
        if (scheme == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const size_t hostStart = scheme + 3;
        out.append(text, at, hostStart - at);
        const size_t hostEnd = AuthorityEnd(text, hostStart);
        const std::string authority = text.substr(hostStart, hostEnd - hostStart);
        // "user:password@host": only the host is written.
        const size_t credentials = authority.rfind('@');
        out += credentials == std::string::npos ? authority : authority.substr(credentials + 1);
        size_t pathEnd = hostEnd;
        while (pathEnd < text.size() && text[pathEnd] != '?' && text[pathEnd] != '#' && text[pathEnd] != '"' &&
               text[pathEnd] != '\'' && !std::isspace(static_cast<unsigned char>(text[pathEnd])))
            ++pathEnd;
        out.append(text, hostEnd, pathEnd - hostEnd);
        // A query may carry a token; what it was does not help anyone reading the log.
        at = pathEnd < text.size() && (text[pathEnd] == '?' || text[pathEnd] == '#') ? WordEnd(text, pathEnd) : pathEnd;
    }
    return out;
}

std::string UtcTime(int64_t unixSeconds) { return minisign::UtcText(unixSeconds); }

std::string EarlierLogTail(const std::string& path, uint64_t maxBytes) {
    platform::File file(path, platform::File::Mode::ReadOwn);
    const uint64_t size = file.Size();
    // From the byte before the last maxBytes on: when it ends a line, no line is cut.
    const bool cut = size > maxBytes;
    const uint64_t want = cut ? maxBytes + 1 : size;
    if (cut)
        file.Seek(size - want);
    std::string text(static_cast<size_t>(want), '\0');
    size_t got = 0;
    for (size_t read; got < text.size() && (read = file.Read(&text[got], text.size() - got)) > 0;)
        got += read;
    text.resize(got);
    if (cut) {
        const size_t lineEnd = text.find('\n');
        text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
    }
    return text;
}

std::string KeptRuns(const std::string& text, size_t keptRuns, uint64_t maxBytes) {
    const std::string heading = RunHeading;
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, heading.size(), heading) == 0)
            starts.push_back(at);
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    size_t first = text.size();
    size_t runs = 0;
    for (size_t i = starts.size(); i-- > 0 && runs < keptRuns;) {
        if (text.size() - starts[i] > maxBytes)
            break;
        first = starts[i];
        ++runs;
    }
    std::string kept = text.substr(first);
    // A run cut off by a crash still ends its last line.
    if (!kept.empty() && kept.back() != '\n')
        kept += "\r\n";
    return kept;
}

void RunLog::Open(const std::string& path, int64_t unixNow, const std::string& heading, const Limits& limits) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.reset();
    full_ = false;
    servedBy_.clear();
    replacedLines_ = 0;
    replacedIn_.clear();
    addedIn_.clear();
    failureLines_ = 0;
    failuresLeftOut_ = 0;
    bool replaced = false;
    try {
        // A link or a pipe in the log's place is not followed or waited on: a fresh log is
        // moved in over it, and says so.
        const platform::EntryKind kind = platform::KindOfEntry(path);
        replaced = kind != platform::EntryKind::Missing && kind != platform::EntryKind::RegularFile;
        const std::string earlier =
            kind == platform::EntryKind::RegularFile ? EarlierLogTail(path, limits.MaxBytes) : std::string();
        // The earlier runs get half the room at most; this one has the rest.
        const std::string kept =
            KeptRuns(earlier, limits.KeptRuns > 0 ? limits.KeptRuns - 1 : 0, limits.MaxBytes / 2);
        // Written aside and moved in, so that a crash now leaves the old log, not half of it.
        // Made new, a link at the working name removed first.
        const std::string work = path + WorkSuffix;
        {
            platform::File out(work, platform::File::Mode::CreateTruncate);
            out.Write(kept.data(), kept.size());
            out.Close();
        }
        platform::MoveReplacing(work, path);
        file_.emplace(path, platform::File::Mode::Append);
        room_ = limits.MaxBytes > kept.size() ? limits.MaxBytes - kept.size() : 0;
        const uint64_t past = room_ > EndReserve ? room_ - EndReserve : 0;
        failureRoom_ = std::min(past / 4, MostFailureRoom);
        closingRoom_ = std::min(past / 16, MostClosingRoom);
    } catch (const std::exception&) {
        file_.reset();
        return;
    }
    WriteLocked(RunHeading + UtcTime(unixNow) + " " + heading, Kind::Ordinary);
    if (replaced)
        WriteLocked("(" + path + " was not a regular file; this log starts afresh in its place)", Kind::Ordinary);
}

void RunLog::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.reset();
}

bool RunLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_.has_value();
}

void RunLog::BaseUrl(const std::string& url) { Write("base URL: " + url); }

void RunLog::ServedBy(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (host == servedBy_)
        return;
    servedBy_ = host;
    WriteLocked("served by: " + host, Kind::Ordinary);
}

void RunLog::Failed(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_)
        return;
    if (failureLines_ < MaxFailureLines && WriteLocked("failed: " + reason, Kind::Failure))
        ++failureLines_;
    else
        ++failuresLeftOut_;
}

void RunLog::Signature(const std::string& outcome) { Write("signature: " + outcome); }

void RunLog::Copied(const std::string& path, const std::string& from) { Write("copied: " + path + " from " + from); }

void RunLog::Removed(const std::string& path) { Write("removed: " + path); }

void RunLog::Replaced(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    FileLine("replaced", path, replacedIn_);
}

void RunLog::Added(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    FileLine("added", path, addedIn_);
}

void RunLog::FileLine(const char* what, const std::string& path, std::map<std::string, uint64_t>& byFolder) {
    if (!file_)
        return;
    if (replacedLines_ < PerFileLines) {
        ++replacedLines_;
        WriteLocked(std::string(what) + ": " + path, Kind::Ordinary);
    } else {
        ++byFolder[FolderOf(path)];
    }
}

void RunLog::Note(const std::string& text) { Write(text); }

void RunLog::Ended(const std::string& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteClosingCounts();
    WriteLocked("status: " + status, Kind::Last);
}

void RunLog::Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLocked(line, Kind::Ordinary);
}

void RunLog::WriteClosingCounts() {
    if (failuresLeftOut_ > 0)
        WriteLocked("(" + WithThousands(failuresLeftOut_) + " more failures left out)", Kind::Closing);
    failuresLeftOut_ = 0;
    WriteFolderCounts("replaced", replacedIn_);
    WriteFolderCounts("added", addedIn_);
}

void RunLog::WriteFolderCounts(const char* what, std::map<std::string, uint64_t>& byFolder) {
    // By folder, in order, while there is room; the rest together.
    uint64_t otherFiles = 0;
    size_t otherFolders = 0;
    size_t told = 0;
    for (const auto& [folder, count] : byFolder) {
        const std::string line = what + (" " + WithThousands(count)) + " more file" + (count == 1 ? "" : "s") + " in " +
                                 (folder.empty() ? std::string("the game folder") : folder);
        const bool roomLeft = room_ > EndReserve + OtherFoldersLine + line.size() + 2;
        if (told + 1 < FolderLines && roomLeft && WriteLocked(line, Kind::Closing)) {
            ++told;
            continue;
        }
        otherFiles += count;
        ++otherFolders;
    }
    byFolder.clear();
    if (otherFolders > 0)
        WriteLocked(what + (" " + WithThousands(otherFiles)) + " more files in " + WithThousands(otherFolders) +
                        " other folder" + (otherFolders == 1 ? "" : "s"),
                    Kind::Closing);
}

bool RunLog::WriteLocked(const std::string& line, Kind kind) {
    // A full log takes no more ordinary lines; failures, the closing counts and the status
    // have room of their own.
    if (!file_ || (full_ && kind == Kind::Ordinary))
        return false;
    // One line is one line, whatever a server put into a reason, and no byte of it is a
    // terminal's command for whoever reads the log there.
    std::string text = ShownText(LoggedText(line));
    if (text.size() > LongestLine)
        text = text.substr(0, LongestLine) + "...";
    text += "\r\n";
    const uint64_t closingKept = EndReserve + (kind == Kind::Closing ? 0 : closingRoom_);
    const uint64_t kept = kind == Kind::Last      ? 0
                          : kind == Kind::Ordinary ? closingKept + failureRoom_
                                                   : closingKept;
    const uint64_t room = room_ > kept ? room_ - kept : 0;
    if (kind == Kind::Ordinary) {
        // Every ordinary line leaves room for saying that lines were left out; the note may
        // take of the failures' room.
        const std::string note = std::string(FullNote) + "\r\n";
        if (text.size() + note.size() > room) {
            full_ = true;
            text = note;
            if (text.size() > room_ - std::min(room_, closingKept))
                return false;
        }
    } else if (text.size() > room) {
        return false;
    }
    try {
        file_->Write(text.data(), text.size());
        room_ -= text.size();
    } catch (const std::exception&) {
        file_.reset();
        return false;
    }
    return kind != Kind::Ordinary || !full_;
}
