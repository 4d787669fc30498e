#pragma once
// A published sample game on a loopback update server, laid out as the launcher's built-in
// server is: the list and one bzip2 archive per file under "/updater/c4/rus/".
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/chunks/BundleIndex.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"

namespace launcher_testing {

class SampleSite {
public:
    SampleSite();

    // The file's archive at its list path ("system\\a.dat" → "system/a.dat.bz2").
    void Publish(const std::string& listPath, const std::string& contents);
    // A valid archive of served in the file's place; the list vouches for listed all the same.
    void PublishSwapped(const std::string& listPath, const std::string& listed, const std::string& served);
    // The file's pack and index under "packs/", as the publisher writes them; the list then says
    // the site has packs.
    void PublishPack(const std::string& listPath, const std::string& contents);
    // The packs (or pack indexes) of these files (each published with PublishPack) one after
    // another in one bundle, with the bundle index the lists published from now on name.
    // Returns the server paths of the bundle and of its index.
    std::pair<std::string, std::string> PublishBundle(const std::vector<std::string>& listPaths,
                                                      chunks::BundleSet set = chunks::BundleSet::Packs);
    // Server paths of a published file's archive, pack and index ("/updater/c4/rus/...").
    std::string ArchivePath(const std::string& listPath) const;
    std::string PackPath(const std::string& listPath) const;
    std::string IndexPath(const std::string& listPath) const;
    // The lists published from now on say "Prune|1": launchers remove the files they drop.
    void Prune(bool on) { prune_ = on; }
    // "files.lst.bz2" naming the published files in the two sections.
    void PublishList(int revision, const std::vector<std::string>& critical, const std::vector<std::string>& normal);
    // "files.lst.bz2.minisig": what sign makes of the list archive as it is served.
    void SignList(const std::function<std::string(const std::string& listArchive)>& sign);

    // "http://127.0.0.1:PORT/updater/c4/rus/".
    std::string BaseUrl() const;
    size_t ArchiveSize(const std::string& listPath) const { return archiveSizes_.at(listPath); }
    int ListRequests() const;
    // The next download of the file's archive stops halfway until Resume.
    void PauseHalfway(const std::string& listPath);
    void Resume() { server_.Resume(); }
    // The server's answers held a while, to see how many requests come side by side.
    testing_support::HttpServer& Server() { return server_; }

private:
    std::string Entry(const std::string& listPath) const;

    testing_support::TempDir root_;
    testing_support::HttpServer server_;
    std::map<std::string, std::string> digests_;
    std::map<std::string, size_t> archiveSizes_;
    std::map<std::string, std::string> packBytes_;   // by list path
    std::map<std::string, std::string> indexBytes_;  // by list path
    std::map<std::string, uint64_t> sizes_;     // of the files, by list path
    std::map<chunks::BundleSet, std::string> bundles_;  // the bundle indexes' digests
    bool packs_ = false;
    bool prune_ = false;
};

}  // namespace launcher_testing
