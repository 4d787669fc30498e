#pragma once
// How many threads keep this machine busy: one per core the process may run on, at least one
// (the system may not know) and at most 8 (more would only add memory and disk seeks to a
// 32-bit launcher). Every pool of the launcher and of the tools takes its size from here.

namespace platform {

unsigned CoreCount();

}  // namespace platform
