#pragma once
// The live line of a run's downloads, like the command-line downloaders draw theirs: a bar and
// percentage of all the bytes, bytes done of bytes to do, speed, time left, and what is being
// done to which file, all within the terminal's width. What does not fit goes, least useful
// first (the name before the bytes done and the time left); the file name is cut in its middle,
// so its end stays readable. Every field has a fixed width, so that nothing moves between
// updates.
#include <cstddef>
#include <cstdint>
#include <string>

struct DownloadProgress {
    double Fraction = 0;        // of all the bytes, 0..1
    uint64_t Done = 0;          // bytes
    uint64_t ToDo = 0;          // bytes, in all
    double BytesPerSecond = -1; // below 0: not known yet
    double SecondsLeft = -1;    // below 0: not known yet
    std::string Status;         // "Downloading system\l2.exe"
};

// At most width characters.
std::string RenderDownloadLine(const DownloadProgress& progress, size_t width);

// A status with a path ("Downloading system\l2.exe") in at most width characters: the path is
// elided in its middle first, the word before it only when nothing else helps.
std::string FitStatus(const std::string& status, size_t width);
