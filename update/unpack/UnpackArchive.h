#pragma once
// Unpacking a downloaded archive without any main-thread step, so that it can run ahead of the
// run's loop on any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/File.h"

class DecodeThreads;

// The archive bytes taken in so far, after each block read.
using UnpackProgress = std::function<void(uint64_t position)>;

// An archive of several blocks is worth decoding on every core; a smaller one (a block or two,
// up to 900 kB of data each) is not worth waking threads for.
bool WorthThreads(uint64_t archiveSize);

// Decompresses the rest of archive into target, in order; the blocks on threads when given.
// BZip2Error naming the archive when it is no bzip2 stream, is damaged, cut short or followed
// by anything.
void UnpackStream(platform::File& archive, platform::File& target, DecodeThreads* threads,
                  const UnpackProgress& progress);

// Unpacks archiveName into workName and hands it over complete and open; the caller puts it
// on the disk (Sync) before it may replace anything, so that a power cut never leaves an empty
// file under a game file's name. The archive is deleted in every case once it was opened; the
// working file when this fails. threads are used for a large archive. BZip2Error or IoError
// naming the file.
platform::File UnpackArchive(const std::string& archiveName, const std::string& workName, DecodeThreads* threads,
                             const UnpackProgress& progress);

// The same for an archive held in memory; archiveName names it in errors.
platform::File UnpackBytes(const std::string& bytes, const std::string& archiveName, const std::string& workName,
                           DecodeThreads* threads, const UnpackProgress& progress);
