#pragma once
// Names of the working files a run keeps beside game files. Their suffixes are reserved: no
// update list may carry a path component that ends in one (the names rule refuses it), so a
// working file never meets a listed file.
#include <string>

// An unpacked file until it is complete and replaces its target: target + WorkSuffix.
inline constexpr char WorkSuffix[] = ".torvane-part";
// Beside a partial archive: the server's validator (ETag or Last-Modified) and the listed size,
// so the next run can resume the archive where it broke off.
inline constexpr char ResumeSuffix[] = ".torvane-resume";
