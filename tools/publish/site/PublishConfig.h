#pragma once
// The publisher's configuration file (INI); the format is described in tools/publish/README.md.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace publish {

// A configuration that cannot be used; the message starts with "file:line: ".
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HostMapping {
    std::string Ip;
    std::string Host;
};

struct PublishConfig {
    std::optional<int32_t> Revision;   // fixed "Rev"; otherwise raised by one on every change
    int32_t ModHosts = 0;              // 1: launchers edit the hosts file
    bool Prune = false;                // launchers remove the files the list drops ("Prune|1")
    std::vector<HostMapping> Hosts;    // in file order
    std::string Self;                  // the launcher's program, a bare name; "" for none
    std::vector<std::string> Critical; // patterns of the files checked on every run
    std::vector<std::string> Exclude;  // patterns of the files left out
};

// An empty text gives the defaults. name is what error messages call the file.
PublishConfig ParsePublishConfig(const std::string& text, const std::string& name);
// ConfigError also when the file cannot be read.
PublishConfig ReadPublishConfig(const std::string& path);

}  // namespace publish
