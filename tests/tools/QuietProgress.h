#pragma once
// A publish that tells nobody how it goes: for tests that look only at what it wrote.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/publish/site/Publisher.h"

namespace tools_testing {

class QuietProgress : public publish::PublishProgress {
public:
    void Warning(const std::string&) override {}
    void Advance(size_t, size_t, uint64_t, uint64_t) override {}
    void Compressed(const std::string&, uint64_t, uint64_t) override {}
    void Removed(const std::string&) override {}
};

}  // namespace tools_testing
