/*
 * Checks --channel at parse time. An absent option passes; otherwise --sign must be present and
 * minisign::ChannelProblem must find nothing, and each failure is a usage error.
 */
#include "tools/publish/sign/ChannelOption.h"

#include <string>

#include "data/ListComment.h"

namespace publish {

void CheckChannelOption(const tools::ParsedArgs& parsed) {
    if (!parsed.Has("channel"))
        return;
    if (!parsed.Has("sign"))
        throw tools::UsageError("--channel needs --sign: the channel is carried by the list's signature");
    const std::string problem = minisign::ChannelProblem(parsed.Value("channel"));
    if (!problem.empty())
        throw tools::UsageError("--channel: " + problem);
}

}  // namespace publish
