// The publisher's configuration parser: any text gives either a ConfigError naming the file and
// line, or a configuration whose every field the list can carry.
#include <cstdint>
#include <exception>
#include <string>

#include "data/SafePath.h"
#include "fuzz/FuzzSupport.h"
#include "tools/publish/site/PublishConfig.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

// What the list can carry in a field: its lines are trimmed of control characters and split at "|".
bool PlainField(const std::string& field) {
    if (field.empty())
        return false;
    for (unsigned char c : field)
        if (c == '|' || c < 0x20)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    publish::PublishConfig config;
    try {
        config = publish::ParsePublishConfig(text, "fuzz.ini");
    } catch (const publish::ConfigError& e) {
        const std::string message = e.what();
        Require(message.compare(0, 9, "fuzz.ini:") == 0 && message.find(": ", 9) != std::string::npos,
                "a configuration error does not start with file:line: " + Quote(message));
        return 0;
    }
    // Anything else thrown goes on to libFuzzer as a finding.
    Require(!config.Revision || *config.Revision >= 0, "a negative Revision");
    Require(config.ModHosts == 0 || config.ModHosts == 1, "ModHosts " + std::to_string(config.ModHosts));
    for (const publish::HostMapping& mapping : config.Hosts) {
        Require(PlainField(mapping.Ip) && PlainField(mapping.Host),
                "a host mapping the list cannot carry: " + Quote(mapping.Ip) + " " + Quote(mapping.Host));
        Require(mapping.Ip.find_first_of(" \t") == std::string::npos &&
                    mapping.Host.find_first_of(" \t") == std::string::npos,
                "a host mapping with a blank: " + Quote(mapping.Ip) + " " + Quote(mapping.Host));
    }
    Require(config.Self.empty() || SelfNameProblem(config.Self).empty(),
            "a Self name the rule refuses: " + Quote(config.Self));
    for (const auto* patterns : {&config.Critical, &config.Exclude})
        for (const std::string& pattern : *patterns)
            Require(!pattern.empty(), "an empty pattern");
    return 0;
}
