#pragma once
// The smallest Windows program image that signing tools take: a PE32 header and one data
// section holding the given bytes (a launcher's configuration block, say). It never runs.
#include <string>

namespace tools_testing {

std::string PeImageHolding(const std::string& data);

}  // namespace tools_testing
