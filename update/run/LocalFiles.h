#pragma once
// What a run knows of the files already in the game folder besides its new list: the table of the
// list it last brought the folder to ("torvane.files") and the files its check found up to date.
// From them come the files the new list drops and the local files a queued file may be copied
// from instead of downloaded. Used by the run's own thread only.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/ListEntry.h"

class LocalFiles {
public:
    // gameDir: with its trailing separator; table: the kept table, none when there was none;
    // listed: every entry of the new list, both sections.
    LocalFiles(std::string gameDir, std::optional<std::vector<ListEntry>> table, const std::vector<ListedFile>& listed);

    const std::optional<std::vector<ListEntry>>& Table() const { return table_; }
    // The table's entries that the new list no longer names, letter case ignored (Windows folders
    // compare names so), in the table's order.
    const std::vector<ListEntry>& Dropped() const { return dropped_; }

    // Whether a file of this digest might be had from another local file: the list names it at
    // more than one path, or a dropped entry has it. Cheap; tells nothing of the disk.
    bool MayHave(const std::string& digest) const;
    // The check found path as its entry says.
    void UpToDate(const std::string& path, const std::string& digest);
    // The list path of a local file whose bytes had digest when last looked at, other than path:
    // one the check found up to date, else a dropped one that is still as the table says (each
    // digested once, when first asked for); "" when there is none.
    std::string Source(const std::string& digest, const std::string& path);

private:
    const std::string gameDir_;
    const std::optional<std::vector<ListEntry>> table_;
    std::vector<ListEntry> dropped_;
    std::set<std::string> mayHave_;
    std::multimap<std::string, std::string> upToDate_;  // digest, path
    // Dropped entries by digest, and whether their file is still as the table says: unknown
    // until first asked for.
    struct Candidate {
        std::string Path;
        std::optional<bool> Unchanged;
    };
    std::multimap<std::string, Candidate> droppedByDigest_;
};

// The key two list paths that name one file share: letter case and separators as Windows
// folders take them.
std::string ListPathKey(const std::string& listPath);
