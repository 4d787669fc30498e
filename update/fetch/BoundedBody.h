#pragma once
// A body kept in memory, never longer than a bound: past it the request fails with PackFetchError
// saying tooLong. The announced length is made room for at once (grown step by step, a string
// holds up to twice what it must).
#include <cstdint>
#include <string>
#include <utility>

#include "platform/Http.h"
#include "update/fetch/PackAssembly.h"

namespace update {

class BoundedBody : public platform::HttpSink {
public:
    BoundedBody(uint64_t most, std::string tooLong) : most_(most), tooLong_(std::move(tooLong)) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        if (answer.Length > 0 && static_cast<uint64_t>(answer.Length) <= most_)
            bytes.reserve(static_cast<size_t>(answer.Length));
    }
    void Write(const void* data, size_t count) override {
        if (bytes.size() + count > most_)
            throw PackFetchError(tooLong_);
        bytes.append(static_cast<const char*>(data), count);
    }
    std::string bytes;

private:
    const uint64_t most_;
    const std::string tooLong_;
};

}  // namespace update
