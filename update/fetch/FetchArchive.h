#pragma once
// Fetching one file through the run's session without any main-thread step, so that it can run
// ahead of the run's loop on any thread. A queued file's archive that broke off stays for a
// later run, which continues it where it stopped when the server still has the same archive.
#include <cstdint>
#include <functional>
#include <string>

#include "update/fetch/ArchiveFetch.h"

#include "platform/Http.h"

namespace platform {
class HttpSession;
}

struct FetchedArchive {
    ArchiveFetch Outcome = ArchiveFetch::NotOpened;
    uint64_t Size = 0;  // bytes of the archive once Complete
    // Complete and kept in memory: the archive's bytes, and no file was made for it.
    bool InMemory = false;
    std::string Bytes;
    // Why the archive is not Complete, naming the URL.
    std::string Failure;
    // The host gave no answer or a time limit ended the request (HostUnreachable).
    bool Unreachable = false;
    // The host answered that it has no such archive (404 or 410).
    bool Gone = false;
};

// The host of a failed request is better left alone for the rest of the run: it gave no answer
// (a refused connection, a name that does not resolve) or ran out of time. A stopped run says
// nothing about its hosts.
bool HostUnreachable(const platform::HttpSession& session, const platform::HttpResult& result);

// Told, as the body comes in, how many bytes of the whole file are on disk (a continued part
// counts) and how long the whole is as announced (0 when unknown). The first call comes when the
// answer is taken; a callback that throws stops the fetch.
using FetchProgress = std::function<void(uint64_t received, uint64_t whole)>;

// The whole body of url in fileName, replacing an older file; false, with no file left, when the
// URL does not answer, refuses, breaks off or sends more than byteLimit bytes (stopped there).
// A file that cannot be written raises IoError. unreachable, when given, tells whether the host
// of a failed request is better left alone (HostUnreachable). answeredBy, when given, gets the
// URL that finally answered, after redirects.
bool FetchWhole(platform::HttpSession& session, const std::string& url, const std::string& fileName,
                const FetchProgress& progress, uint64_t byteLimit, bool* unreachable = nullptr,
                std::string* answeredBy = nullptr);

// A queued file's archive (listedSize: the entry's size field): continues the part an earlier
// run left when the server still has the same archive, else fetches it whole. A whole archive
// of up to memoryLimit bytes is kept in memory instead of archiveName; one that breaks off
// still goes to archiveName, for a later run to continue, when a record of where it came from
// can go beside it (the server gave a validator); else it goes. The publisher lists each
// archive's exact size: a body that passes it is stopped there and nothing of it stays.
FetchedArchive FetchArchive(platform::HttpSession& session, const std::string& url, const std::string& archiveName,
                            int64_t listedSize, const FetchProgress& progress, size_t memoryLimit = 0);
