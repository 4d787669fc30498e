#pragma once
// Unpacking a downloaded archive without any main-thread step, so that it can run ahead of the
// run's loop on any thread.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/File.h"

class DecodeThreads;

// The archive bytes taken in so far, after each block read.
using UnpackProgress = std::function<void(uint64_t position)>;

// What an unpacked file must be: no larger than SizeLimit (SizeLimits.h), and, when Digest is
// given, the file the list vouches for (its MD5 digest as the list writes it, 32 lowercase
// hexadecimal digits, compared as written).
struct UnpackRules {
    uint64_t SizeLimit = 0;
    std::string Digest;
};

// An unpacked file that breaks its rules; the message names the archive.
class UnpackRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The unpacked file is whole but not the one the rules' digest names.
class DigestMismatch : public UnpackRefused {
public:
    using UnpackRefused::UnpackRefused;
};

// An archive of several blocks is worth decoding on every core; a smaller one (a block or two,
// up to 900 kB of data each) is not worth waking threads for.
bool WorthThreads(uint64_t archiveSize);

// Decompresses the rest of archive into target, in order; the blocks on threads when given.
// BZip2Error naming the archive when it is no bzip2 stream, is damaged, cut short or followed
// by anything; UnpackRefused once the output passes the rules' bound, or at the end when its
// digest is not the rules' one.
void UnpackStream(platform::File& archive, platform::File& target, DecodeThreads* threads,
                  const UnpackProgress& progress, const UnpackRules& rules);

// Unpacks archiveName into workName and hands it over complete, checked and open; the caller
// puts it on the disk (Sync) before it may replace anything, so that a power cut never leaves
// an empty file under a game file's name. The archive is deleted in every case once it was
// opened; the working file when this fails. threads are used for a large archive. BZip2Error,
// UnpackRefused or IoError naming the file.
platform::File UnpackArchive(const std::string& archiveName, const std::string& workName, DecodeThreads* threads,
                             const UnpackProgress& progress, const UnpackRules& rules);

// The same for an archive held in memory; archiveName names it in errors.
platform::File UnpackBytes(const std::string& bytes, const std::string& archiveName, const std::string& workName,
                           DecodeThreads* threads, const UnpackProgress& progress, const UnpackRules& rules);
