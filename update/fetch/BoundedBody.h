#pragma once
// A body kept in memory, never longer than a bound: past it the request fails with PackFetchError
// saying tooLong. Room is made only for bytes that came: an announced length is a server's word,
// and a hostile one announces gigabytes. With a budget, every byte kept counts against it (held
// by hold, which moves with the bytes); a body the budget has no room for fails too.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/Http.h"
#include "update/fetch/MemoryBudget.h"
#include "update/fetch/PackAssembly.h"

namespace update {

class BoundedBody : public platform::HttpSink {
public:
    BoundedBody(uint64_t most, std::string tooLong, MemoryBudget* budget = nullptr)
        : hold(budget), most_(most), tooLong_(std::move(tooLong)) {}
    void BeginAnswer(const platform::HttpAnswer& answer) override {
        // An announced length past the bound fails before a byte of the body.
        if (answer.Length > 0 && static_cast<uint64_t>(answer.Length) > most_)
            throw PackFetchError(tooLong_);
    }
    void Write(const void* data, size_t count) override {
        if (count > most_ - bytes.size())
            throw PackFetchError(tooLong_);
        if (!hold.Grow(count))
            throw PackFetchError(tooLong_ + " (the run's memory for pack bodies is taken)");
        bytes.append(static_cast<const char*>(data), count);
    }
    uint64_t Most() const { return most_; }

    std::string bytes;
    BudgetHold hold;

private:
    const uint64_t most_;
    const std::string tooLong_;
};

}  // namespace update
