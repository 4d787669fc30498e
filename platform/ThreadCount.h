#pragma once
// The threads this process runs now, as the system counts them (the main one included); 0 when
// the system does not tell.

namespace platform {

unsigned ThreadCount();

}  // namespace platform
