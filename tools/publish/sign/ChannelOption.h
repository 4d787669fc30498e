#pragma once
// --channel NAME: the channel a signed list is for.
#include "tools/common/CommandLine.h"

namespace publish {

// tools::UsageError when --channel is given without --sign (only the signature carries it) or
// names no valid channel; nothing when it is absent.
void CheckChannelOption(const tools::ParsedArgs& parsed);

}  // namespace publish
