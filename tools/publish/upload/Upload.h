#pragma once
// torvane-publish upload: a published folder onto any rclone remote (a server, a bucket, a
// mirror), in the order players need: archives and packs first, then the signature, then the
// list, and only then away with what the folder no longer holds. A launcher fetching meanwhile
// never gets a list naming an archive the remote does not have yet.
#include <string>
#include <vector>

namespace publish {

// How rclone tells a changed file from one already there, by what the remote keeps.
enum class RemoteCompare {
    Checksum,   // the remote keeps checksums: --checksum
    ModTime,    // it keeps modification times: rclone's default, size and time
    Everything  // neither: every file is uploaded (by size alone, a changed archive of the same size would stay stale)
};

// What `rclone backend features REMOTE` printed (JSON), read for the comparison it allows.
RemoteCompare CompareFromFeatures(const std::string& json);

struct UploadOptions {
    std::string Site;    // a published folder
    std::string Remote;  // an rclone remote and path: "mirror:updater/c4/rus"
    bool DryRun = false;
    bool HasSignature = false;  // Site holds files.lst.bz2.minisig
};

// REMOTE and a file name in it.
std::string RemoteFile(const std::string& remote, const std::string& name);

struct UploadStep {
    std::string What;                // for people
    std::vector<std::string> Args;   // rclone's arguments
};

// The rclone commands of an upload, in their order.
std::vector<UploadStep> UploadSteps(const UploadOptions& options, RemoteCompare compare);

// args follow the command's name; the exit code: 0 uploaded, 1 failed, 2 bad usage.
int UploadCommand(const std::vector<std::string>& args);

}  // namespace publish
